#include "block_engines.hh"
#include "engine.hh"
#include "zmodem_engines.hh"

namespace daxi::protocol {

std::unique_ptr<Engine> make_sender(const SenderOptions& options, SendHost& host)
{
    if (options.protocol == Protocol::zmodem)
        return make_zmodem_sender(options, host);
    return make_block_sender(options, host);
}

std::unique_ptr<Engine> make_receiver(const ReceiverOptions& options, ReceiveHost& host)
{
    if (options.protocol == Protocol::zmodem)
        return make_zmodem_receiver(options, host);
    return make_block_receiver(options, host);
}

} // namespace daxi::protocol
