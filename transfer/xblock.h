// The XModem block and the two loops built on it, shared by XModem,
// YModem and YModem-G: the acknowledged block sender and the block
// receiver with its state machine.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"
#include "transfer/session.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// Errors in a row (time-outs, blocks in error) that end a block transfer.
constexpr int kErrorLimit = 10;

struct __attribute__((packed)) xpacket {
    unsigned char soh;   // SOH (128 data bytes) or STX (1024)
    unsigned char seq;   // block number
    unsigned char cmpl;  // 255 - seq
    unsigned char data[1024];
    unsigned char csum;  // checksum, or one CRC byte
    unsigned char csum2; // the other CRC byte
};

// Fills a block of n bytes with SUB and reads up to n bytes of f over it;
// gives the number read.
size_t xfillblock(xpacket *pkt, int n, FILE *f);

// Sends soh, seq, cmpl, the n data bytes and the check (CRC high and low, or
// the arithmetic sum), each byte by its own TXC.
void xsendblock(comport *cpp, xpacket *pkt, int n, int crcmode);
// Its two halves: the check of the n data bytes into csum (and csum2), and
// the bytes as they stand.
void xsealblock(xpacket *pkt, int n, int crcmode);
void xputblock(comport *cpp, const xpacket *pkt, int n, int crcmode);

// The acknowledged data loop of the XModem and YModem senders.  pkt holds
// block 1, prepared by the caller.
struct xsender {
    xfsession &s;
    FILE *file;
    xpacket *pkt;
    bool batch;         // YModem: always CRC, block size chosen as the file goes
    int bigpkt;         // 1: 1024-byte blocks
    int crcmode;        // XModem: chosen by the receiver's first request
    uint32_t size;      // file size
    long start;
    // results
    int endofile = 0;
    int finished = 0;   // YModem: two CANs or Stop end the batch
    uint32_t bytes = 0;
};
void xsendloop(xsender &s);

// Block 0 of a batch: the bare name, a NUL, the size in decimal, the
// modification time and the mode in octal, each after a blank, a NUL, NULs
// up to 128 bytes; an empty name gives the end-of-batch block.
void ybuildheader(xpacket *pkt, const char *name, uint32_t size, long mtime, unsigned mode);

// One pass of a batch sender: takes the session's next chosen file into
// filename (260, the module's buffer), builds block 0 into pkt and shows
// the file's starting fields.  False at the end of the batch (block 0 then
// is the end-of-batch block).
struct ybatch {
    size_t index = 0;
    uint32_t size = 0;
    bool next(xfsession &s, char *filename, xpacket *pkt, const char *direction);
};

// The header phase of a batch sender: block 0 goes out for every request
// byte (C, or G for YModem-G) until the receiver acknowledges it.  1 on
// ACK; 0 when two CANs ("CANCELLED by Receiver") ended it, or Stop or
// kErrorLimit time-outs, other bytes or repeated requests, which send two
// CANs.
int ysendheader(xfsession &s, xpacket *pkt, int request, long start);

// The loop of a batch sender over the session's files: for each, block 0
// in the header phase (request: C or G), then sendfile with the opened
// file, its size and the phase's start time, which counts the file with
// fileDone when it went through and gives false to end the batch; after
// the last file the end-of-batch block.  True when every file went through.
bool ysendbatch(xfsession &s, char *filename, xpacket *pkt, int request, const char *direction,
                const std::function<bool(FILE *, uint32_t size, long start)> &sendfile);

// YModem and YModem-G batch receive (streaming: YModem-G), whole.
xfoutcome yrecvbatch(HAB hab, HWND owner, comport *cpp, const xfunattended *u, bool streaming);

// The block receiver.  XModem creates output at the first block accepted
// and writes every block whole into it; the batch forms take block 0 as a
// file header, create the file in the session's directory and cut it to
// the announced size.
struct xreceiver {
    xfsession &s;
    int bigpkt;            // accept STX blocks (always in the batch forms)
    bool batch;            // YModem and YModem-G
    bool streaming;        // YModem-G: G requests, no ACK for good blocks, CRC only
    const char *output;    // XModem: the chosen file
    char *filename;        // batch: receives the name block 0 announced (260)
    // results
    xfrecvfile file{};     // XModem: the file once created; batch: the current one
    bool ended = false;    // the end of the transfer came as the protocol ends it, every file whole
    int begun = 0;         // batch: files whose header was accepted
};
void xrecvloop(xreceiver &r);
