#pragma once
// The exchange that restores a sensor's network settings over the RS485
// converter: one ASCII command without line end, answered by an
// acknowledgement text ("SET_IP;address;netmask;gateway;E" -> "IP_ACK",
// "RESET_NETWORK_SETTINGS" -> "RN_ACK"), at the dialog's baud rate, 8N1,
// no flow control. The owner of networkresetdialog sends what an accepted
// dialog holds and shows the outcome with report().

#include <QByteArray>
#include <QString>

#include <functional>

class networkresetdialog;

// Thread contract: send() blocks the calling thread for at most
// writeTimeoutMs + replyTimeoutMs, and for at most WaitSliceMs more once
// `cancelled` turns true; it opens and closes its own port, so it may run in
// any thread. sendWithProgress() and report() are GUI thread only:
// sendWithProgress() runs send() in a worker that owns a copy of the request
// and returns within Prompts::CancelGraceMs of a Cancel.
class serialNetworkReset
{
public:
    enum Result {
        Acknowledged,   // the sensor answered with the acknowledgement
        OpenFailed,     // the port could not be opened
        NoReply,        // nothing, or something else, came back in time
        InvalidSettings, // mode or an address text is not one the sensor takes
        Cancelled        // the operator stopped the exchange; nothing is reported
    };

    // What an accepted dialog hands over.
    struct Request {
        QString portName;
        int baudRate = 115200;
        QString mode;
        QString ipAddress;
        QString subnetMask;
        QString gateway;
        static Request from(const networkresetdialog &dialog);
    };

    // The longest a serial wait runs before it looks at `cancelled`.
    static constexpr int WaitSliceMs = 50;

    // The command for a mode ("fix" with the three dotted texts, "dhcp");
    // empty when the mode is unknown or a text is not a dotted IPv4 address
    // (a ";" in a text would change the command's fields).
    static QByteArray command(const QString &mode, const QString &ipAddress,
                              const QString &subnetMask, const QString &gateway);
    static QByteArray acknowledgement(const QString &mode);
    static bool isDottedAddress(const QString &text);

    static Result send(const QString &portName, int baudRate, const QString &mode,
                       const QString &ipAddress, const QString &subnetMask,
                       const QString &gateway, int writeTimeoutMs = 2000,
                       int replyTimeoutMs = 3000,
                       const std::function<bool()> &cancelled = std::function<bool()>());
    static Result send(const networkresetdialog &dialog);
    // The exchange behind a progress dialog with Cancel (shown after 0.5 s).
    static Result sendWithProgress(const Request &request, int writeTimeoutMs = 2000,
                                   int replyTimeoutMs = 3000);

    // The message box for a result, titled "Verdanta SE"; none for Cancelled.
    static void report(Result result);
    static QString message(Result result);
};
