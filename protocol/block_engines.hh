// XMODEM, YMODEM and YMODEM-g: the block protocols, each way.
#pragma once

#include "engine.hh"

namespace daxi::protocol {

std::unique_ptr<Engine> make_block_sender(const SenderOptions& options, SendHost& host);
std::unique_ptr<Engine> make_block_receiver(const ReceiverOptions& options, ReceiveHost& host);

} // namespace daxi::protocol
