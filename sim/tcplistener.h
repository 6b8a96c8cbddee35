// A listening TCP socket on one address and port of the simulated sensor.
// SO_REUSEADDR is set so that the next test can bind the port at once.
// Runs on the sensor's io_context (its thread).
#pragma once

#include <boost/asio.hpp>

#include <functional>
#include <string>

namespace sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class TcpListener
{
public:
    using AcceptHandler = std::function<void(tcp::socket socket)>;

    TcpListener(asio::io_context &io, AcceptHandler onAccept);
    // Binds and starts accepting; false with a message on failure.
    bool open(const std::string &address, unsigned short port, std::string *error);
    void close();
    bool isOpen() const { return acceptor_.is_open(); }
    unsigned short port() const { return port_; }

private:
    void acceptNext();

    tcp::acceptor acceptor_;
    AcceptHandler onAccept_;
    unsigned short port_ = 0;
};

} // namespace sim
