#!/usr/bin/env node
// A far side for the protocol tests: zmodem.js on stdin and stdout.
//
//   node zmodem_peer.js send FILE...   offers the files once the other side asks
//   node zmodem_peer.js receive        keeps what it is sent in the current folder
//
// Exits 0 when the session ended, 1 on an error (written to stderr).
'use strict';
const fs = require('fs');
const path = require('path');
const Zmodem = require('zmodem.js');

// The library talks on the console; stdout is the line.
for (const level of ['log', 'info', 'warn', 'error', 'debug'])
    console[level] = (...words) => process.stderr.write(words.join(' ') + '\n');

const mode = process.argv[2];
const names = process.argv.slice(3);

function fail(error) {
    process.stderr.write(`zmodem_peer: ${error && error.stack ? error.stack : error}\n`);
    process.exit(1);
}

async function send(session) {
    for (const name of names) {
        const data = fs.readFileSync(name);
        const stat = fs.statSync(name);
        const xfer = await session.send_offer({
            name: path.basename(name),
            size: data.length,
            mtime: stat.mtime,
            files_remaining: names.length - names.indexOf(name),
        });
        if (!xfer)
            continue;  // skipped by the receiver
        const piece = 8192;
        let at = 0;
        for (; data.length - at > piece; at += piece)
            xfer.send(new Uint8Array(data.subarray(at, at + piece)));
        await xfer.end(new Uint8Array(data.subarray(at)));
    }
    await session.close();
}

function receive(session) {
    session.on('offer', (xfer) => {
        const name = xfer.get_details().name;
        const parts = [];
        xfer.on('input', (payload) => parts.push(Buffer.from(payload)));
        xfer.accept().then(() => fs.writeFileSync(path.basename(name), Buffer.concat(parts)), fail);
    });
    session.start();
}

const sentry = new Zmodem.Sentry({
    to_terminal() {},
    sender(octets) { process.stdout.write(Buffer.from(octets)); },
    on_detect(detection) {
        const session = detection.confirm();
        session.on('session_end', () => process.stdout.write('', () => process.exit(0)));
        if (mode === 'send' && session.type === 'send')
            send(session).catch(fail);
        else if (mode === 'receive' && session.type === 'receive')
            receive(session);
        else
            fail(`asked to ${mode}, but the other side wants a ${session.type} session`);
    },
    on_retract() {},
});

process.stdin.on('data', (chunk) => {
    try {
        sentry.consume(new Uint8Array(chunk));
    } catch (error) {
        fail(error);
    }
});
process.stdin.on('end', () => process.exit(2));
