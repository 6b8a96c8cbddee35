#pragma once
// The fields of one event-zone condition as the site plan (sw_condition_t),
// the sensor's records (VMR6400_Condition_t) and the tracker
// (tt_event_condition_t) name them, listed once. The plan sends its conditions
// to the sensor and to the tracker and reads them back from the sensor; every
// one of those copies goes through copyCondition, so a field added to the
// records is added here and reaches all three.
//
// Thread contract: plain functions on values; callable from any thread.

#include "swtypes.h"
#include "tt_types.h"
#include "zonerecords.h"

#include <tuple>
#include <type_traits>

namespace conditionfields {

// Calls `visit(planField, sensorField, trackerField)` with member pointers,
// once per field.
template <class Visit>
void forEachField(Visit &&visit)
{
    using P = sw_condition_t;
    using S = VMR6400_Condition_t;
    using T = tt_event_condition_t;
    visit(&P::enable, &S::enabled, &T::used);
    visit(&P::outputNumber, &S::outputNumber, &T::output_number);
    visit(&P::conditionClass, &S::vehicleClass, &T::object_class);
    visit(&P::direction, &S::direction, &T::direction);
    visit(&P::velocityMin, &S::velocityMin, &T::velocity_min);
    visit(&P::velocityMax, &S::velocityMax, &T::velocity_max);
    visit(&P::queuelengthMin, &S::queueLengthMin, &T::queue_min);
    visit(&P::queuelengthMax, &S::queueLengthMax, &T::queue_max);
    visit(&P::eventMessageDelay, &S::eventMessageDelay, &T::message_delay);
    visit(&P::eventMessageExtend, &S::eventMessageExtend, &T::message_extend);
    visit(&P::etaMin, &S::etaMin, &T::eta_min);
    visit(&P::etaMax, &S::etaMax, &T::eta_max);
    visit(&P::nrPedestMin, &S::pedestriansMin, &T::pedestrians_min);
    visit(&P::nrPedestMax, &S::pedestriansMax, &T::pedestrians_max);
    visit(&P::nrCarsMin, &S::carsMin, &T::cars_min);
    visit(&P::nrCarsMax, &S::carsMax, &T::cars_max);
    visit(&P::nrSmallTrucksMin, &S::smallTrucksMin, &T::small_trucks_min);
    visit(&P::nrSmallTrucksMax, &S::smallTrucksMax, &T::small_trucks_max);
    visit(&P::nrBigTrucksMin, &S::bigTrucksMin, &T::big_trucks_min);
    visit(&P::nrBigTrucksMax, &S::bigTrucksMax, &T::big_trucks_max);
}

template <class R> struct Column;
template <> struct Column<sw_condition_t> { static constexpr int index = 0; };
template <> struct Column<VMR6400_Condition_t> { static constexpr int index = 1; };
template <> struct Column<tt_event_condition_t> { static constexpr int index = 2; };

} // namespace conditionfields

// Copies every field of one condition record into another of the three kinds,
// each value converted as a plain assignment would; fields not listed (the
// reserved bytes) are left as they are.
template <class To, class From>
void copyCondition(const From &from, To &to)
{
    conditionfields::forEachField([&](auto plan, auto sensor, auto tracker) {
        const auto fields = std::make_tuple(plan, sensor, tracker);
        const auto src = std::get<conditionfields::Column<From>::index>(fields);
        const auto dst = std::get<conditionfields::Column<To>::index>(fields);
        to.*dst = std::remove_reference_t<decltype(to.*dst)>(from.*src);
    });
}
