#pragma once
// Tests that need a real program beside them (ffprobe, socat, iperf3, the
// RTSP test server, a network namespace, root, an X display) say so with
// VERDANTA_MISSING_PEER(reason) when it is not there. A developer's run skips
// that test with the reason; a run with VERDANTA_REQUIRE_PEERS=1 (CI) fails
// it, so that a green CI run has really talked to every peer.
//
// Like QSKIP and QFAIL it returns from the calling function: call it from the
// test function itself, not from a helper the test goes on after.

#include <QString>
#include <QtTest/QTest>

namespace verdanta_test {

inline bool peersRequired()
{
    return qEnvironmentVariableIntValue("VERDANTA_REQUIRE_PEERS") != 0;
}

} // namespace verdanta_test

#define VERDANTA_MISSING_PEER(reason)                                                          \
    do {                                                                                       \
        const QString verdantaPeerReason_ = (reason);                                          \
        if (verdanta_test::peersRequired())                                                    \
            QFAIL(qPrintable(QStringLiteral("missing peer, required here "                     \
                                            "(VERDANTA_REQUIRE_PEERS=1): ")                    \
                             + verdantaPeerReason_));                                          \
        QSKIP(qPrintable(QStringLiteral("missing peer (VERDANTA_REQUIRE_PEERS=1 makes this "   \
                                        "a failure): ")                                        \
                         + verdantaPeerReason_));                                              \
    } while (false)
