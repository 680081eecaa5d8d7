// ZMODEM, each way.
#pragma once

#include "engine.hh"

namespace daxi::protocol {

std::unique_ptr<Engine> make_zmodem_sender(const SenderOptions& options, SendHost& host);
std::unique_ptr<Engine> make_zmodem_receiver(const ReceiverOptions& options, ReceiveHost& host);

} // namespace daxi::protocol
