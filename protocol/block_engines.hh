// XMODEM, YMODEM and YMODEM-g: the block protocols, each way.
//
// What a caller sees of them:
// - An XMODEM receiver offers its one file with an empty name, at its first
//   block (or its EOT, for an empty file). The last block's padding is
//   written, and its trailing 0x1A bytes counted in possible_padding.
// - A YMODEM receiver offers each file as block 0 gives it: the name's bytes
//   as they came, and the length, time and mode that read as numbers. Data
//   past the length is never written. There is no resume: an Acceptance's
//   offset is not used, and data is written from 0.
// - skip (from offer() or skip_file()) receives the rest of a YMODEM file and
//   drops it, as the sender cannot be told; XMODEM cannot skip, nor can a
//   sender. stop, a failed write or a failed read ends the batch with a CAN run.
// - A sender streams (YMODEM-g) when the receiver asks with 'G', and sends
//   plain YMODEM when it asks with 'C', whichever protocol it was made for;
//   protocol() tells which. In YMODEM-g an error ends the transfer, and its
//   reason says there is no retry.
#pragma once

#include "engine.hh"

namespace daxi::protocol {

std::unique_ptr<Engine> make_block_sender(const SenderOptions& options, SendHost& host);
std::unique_ptr<Engine> make_block_receiver(const ReceiverOptions& options, ReceiveHost& host);

} // namespace daxi::protocol
