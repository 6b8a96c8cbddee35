#pragma once
// Cutting received event-message text into lines.
//
// A sensor writes its event messages as ";"-separated lines ended by "\n",
// the first field being the kind ("MZ", "PZ", "LZ" or "HB"). Over UDP a line
// may be split over datagrams or several lines may share one; over TCP the
// text is a plain byte stream. EventMessageLineCutter keeps what has arrived
// from ONE sender and hands out every complete line in arrival order.
//
// Thread contract: none of its own; an instance belongs to the object that
// feeds it and is used from that object's thread only.

#include <QByteArray>
#include <QStringList>

class EventMessageLineCutter
{
public:
    // Longest line (bytes, without its "\n") that is taken. A longer line is
    // dropped whole; while incomplete it is not kept beyond this length, so a
    // sender that never ends its line cannot make the buffer grow.
    static constexpr int maxLineLength = 10240;

    // Appends one piece of received data and returns the complete lines in
    // order, each without its "\n". The piece counts only up to its first zero
    // byte (a datagram padded with zeros). A line is handed out from its first
    // kind tag ("MZ;", "PZ;", "LZ;", "HB;") on; a line without any tag is
    // dropped. A "\r" before the "\n" stays part of the line. `overflow` is set
    // when a line beyond maxLineLength had to be dropped.
    QStringList append(const QByteArray &data, bool *overflow = nullptr);

    // Forgets everything not yet handed out.
    void clear();

    // Bytes held of the line still incomplete.
    int pendingBytes() const { return m_pending.size(); }

    // Position of the first kind tag in `line`, or -1.
    static int tagPosition(const QByteArray &line);

private:
    QByteArray m_pending;
    bool m_discarding = false;  // inside an overlong line: drop up to its "\n"
};
