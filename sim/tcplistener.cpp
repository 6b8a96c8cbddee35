/*
 * Accepts TCP connections and hands each socket to one callback. open() prepares the acceptor in a
 * chain of steps that stops at the first error, then starts a loop in which each finished accept
 * arms the next one; close() ends that loop.
 */
#include "tcplistener.h"

namespace sim {

TcpListener::TcpListener(asio::io_context &io, AcceptHandler onAccept)
    : acceptor_(io), onAccept_(std::move(onAccept))
{
}

bool TcpListener::open(const std::string &address, unsigned short port, std::string *error)
{
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (!ec)
        acceptor_.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(endpoint, ec);
    if (!ec)
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error)
            *error = address + ":" + std::to_string(port) + ": " + ec.message();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return false;
    }
    port_ = port;
    acceptNext();
    return true;
}

void TcpListener::close()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

void TcpListener::acceptNext()
{
    acceptor_.async_accept([this](const boost::system::error_code &ec, tcp::socket socket) {
        // A pending accept ends with operation_aborted on close(). The is_open() test catches one
        // that had already completed when close() ran. Any other error only skips the callback,
        // and accepting goes on.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (!ec) {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            onAccept_(std::move(socket));
        }
        acceptNext();
    });
}

} // namespace sim
