/*
 * Makes the workbench's own types known to Qt's meta-type system by name, so that queued signals
 * can carry them, and pulls in the icon resources on the way.
 */
#include "ktl_utils.h"

#include "ktl_tables.h"
#include "ktl_types.h"

ktl_utils::ktl_utils(QWidget *window)
    : QObject(nullptr)
{
    Q_UNUSED(window)
}

// Outside any namespace, as Q_INIT_RESOURCE requires: the icons live in a
// static library, whose resource object is linked only when referenced.
static void initWorkbenchResources()
{
    Q_INIT_RESOURCE(workbench);
}

void ktl_registerMetaTypes()
{
    // A function-local static is initialised once, so the resources are set up on the first call
    // and later calls only repeat the registrations.
    static const bool resources = (initWorkbenchResources(), true);
    Q_UNUSED(resources)
    qRegisterMetaType<tt_object_id_t>("tt_object_id_t");
    // Each alias goes under its own spelling, because a signal declared with uint8_it is looked up
    // by that text and not by uint8_t.
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<float32_it>("float32_it");
    qRegisterMetaType<bool_it>("bool_it");
    qRegisterMetaType<ktl_frame>("ktl_frame");
    qRegisterMetaType<ktl_tables>("ktl_tables");
    qRegisterMetaType<QList<tt_ext_track_list_t>>("QList<tt_ext_track_list_t>");
    qRegisterMetaType<QList<tt_target_list_xy_t>>("QList<tt_target_list_xy_t>");
    qRegisterMetaType<QList<tt_event_message_t>>("QList<tt_event_message_t>");
    qRegisterMetaType<tt_target_list_advanced_t *>("tt_target_list_advanced_t*");
    qRegisterMetaType<QVector<int>>("QVector<int>");
}

