// CompuServe B with the B Plus extensions, the terminal's side: the host
// asks for the transfer, agrees the parameters, names the file and says
// which way it goes; the terminal answers.  One run handles any number of
// parameter exchanges and one file transfer.
#include "transfer/transfer.h"

#include "transfer/crc.h"

#include <algorithm>
#include <cstring>

namespace {

// Static storage, so whatever chooseDir leaves here is still present when QuickBSlave runs again.
char transfer_path[260];

// The line keeps the flow control the user set.
const xfdialog kDialog{18, "Failed to create QuickB Dialog.", "QuickB", XF_FORMAT_ONLY};

// Fields of template 18 besides the common ones.
enum { QB_TYPE = 1002, QB_CHECK = 1003 };

constexpr int ETX = 0x03, ENQ = 0x05, DLE = 0x10, NAK = 0x15;
// Outside 0..255, so it cannot be mistaken for a received byte, which qgetRXC masks to eight bits.
constexpr int kNoByte = -1;
constexpr int kWait = 10;            // seconds every byte is waited for
// error() still answers true at a count of 10; the eleventh error ends the exchange.
constexpr int kMaxErrors = 10;       // in one packet exchange
constexpr int kAbortingErrors = 3;   // after a failure packet was sent
constexpr int kPlainBlock = 511;     // data bytes of a plain B packet
constexpr int kMaxName = 254;        // characters of a file name in a T packet

// Control characters sent as DLE and the character + 0x40: ETX, ENQ, DLE,
// XON, XOFF, NAK.
constexpr bool masktable[32] = {
    0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// A masked character: DLE 0x40-0x5F stands for a control character; a
// host may also mask 0x80-0x9F, as DLE 0x60-0x7F.
int unmask(int c)
{
    // DLE 0x43 gives 0x43 & 0x1f = 0x03, an ETX meant as data; DLE 0x63 gives 0x83.
    return c >= 0x60 && c <= 0x7f ? c + 0x20 : c & 0x1f;
}

// The checksum: rotate left, add with end-around carry.
unsigned short updCHK(unsigned short sum, int c)
{
    // Sum 0xC0 rotates to 0x81; adding 0x90 makes 0x111, and the carry goes back in at the bottom:
    // 0x12. The largest case, 0xFF + 0xFF, ends at 0xFF, so the result fits one byte.
    unsigned v = ((sum << 1) | (sum >> 7)) & 0xff;
    v += (unsigned)c;
    return (unsigned short)(v > 0xff ? (v & 0xff) + 1 : v);
}

// CRC-16/CCITT-FALSE, run from 0xFFFF.
unsigned short updCRC(unsigned short crc, int c)
{
    return (unsigned short)((crc << 8) ^ crctab[((crc >> 8) ^ c) & 0xff]);
}

// Sequence numbers go on the line as a single digit, so 9 is followed by 0.
int incrseq(int n) { return (n + 1) % 10; }
int incrSA(int n) { return (n + 1) % 3; }

// The buffer holds the type byte and the largest agreed block, 8 * 128 = 1024 bytes. Because num
// leaves out the type byte, buf is in use from 0 up to and including num.
struct PACKETB {
    int seq;
    int num;                  // bytes after the type byte
    unsigned char buf[1032];  // type byte and data, unmasked
};

// readpacket's states, numbered as its table.
enum class rp { waitDLE, waitB, sequence, body, check, reack, error, accept };
// getACK's states.
enum class ga { wait, afterDLE, digit, hostPacket, noAck, strayETX, resync, resend };

// One run's protocol state.
struct quickb {
    xfsession &s;

    // A ring of three slots for at most two packets sent ahead: while two wait for their
    // acknowledgement, the third is free for the caller to fill before sendpacket is called. ackSA
    // is the oldest unacknowledged slot, fillSA the next to fill, and SAWaiting the number sent
    // and not yet acknowledged.
    PACKETB SABuf[3];
    // SAMax 2 is send-ahead agreed.
    int fillSA = 0, ackSA = 0, SAWaiting = 0, SAMax = 1;

    // One number serves both directions: the last packet sent or accepted. sendack reports it,
    // sendpacket steps it before sending, and readpacket expects the one after it.
    int seqnum = 0;
    unsigned char rbuffer[1032];
    // Counts the type byte too, so the data length is rsize - 1.
    int rsize = 0;
    int cchar = 0;
    // Set when cchar came as a DLE pair; it is what tells an ETX inside the data from the ETX that
    // ends the packet.
    int masked = 0;
    // Data bytes read from the file for one packet, without the type byte.
    int buffersize = kPlainBlock;
    int QuickB = 0, UseCRC = 0;
    unsigned char HisWS = 0, HisWR = 0, HisBS = 0, HisCM = 0;
    // Our receive window is always 1: packets are taken one at a time.
    unsigned char OurWS = 0, OurBS = 0, OurCM = 0;
    // Set by sendfailure and cleared when bpDLE begins a new exchange. While it is set, getACK
    // ignores unexpected digits and gives up sooner.
    int Aborting = 0;
    int errors = 0;
    long toterrs = 0;
    unsigned short crc16 = 0;
    long filelen = 0;

    bool transferred = false;  // the one file transfer of the run has been made
    bool ok = false;           // and it went through

    explicit quickb(xfsession &session) : s(session) {}

    // The data a packet may carry: the agreed block, and for plain B the
    // whole 512 of the classic block, though we send 511.
    int longestData() const { return (buffersize + 127) / 128 * 128; }

    // ---- the line ----------------------------------------------------------

    int qgetRXC(int timeout)
    {
        int c = s.getRXC(timeout);
        return c == XF_NOBYTE ? kNoByte : c & 0xff;
    }
    // On a timeout cchar keeps its previous value, so callers must test the result before they
    // look at it.
    int readbyte()
    {
        int c = qgetRXC(kWait);
        if (c == kNoByte)
            return 0;
        cchar = c;
        return 1;
    }
    // Gives one logical byte: a DLE is swallowed and the byte after it unmasked. A timeout between
    // the two counts as no byte at all.
    int readmaskedbyte()
    {
        masked = 0;
        if (!readbyte())
            return 0;
        if (cchar != DLE)
            return 1;
        if (!readbyte())
            return 0;
        masked = 1;
        cchar = unmask(cchar);
        return 1;
    }
    void tx(int c) { s.cpp->TXC((char)c); }
    // The inverse of unmask: ETX (0x03) goes out as DLE 0x43. The test against 0x20 comes first
    // because masktable has only 32 entries. Callers run the check over the plain byte, not over
    // the pair sent.
    void sendmaskedbyte(int c)
    {
        if (c < 0x20 && masktable[c]) {
            tx(DLE);
            tx(c + 0x40);
        } else {
            tx(c);
        }
    }
    void startCheck() { crc16 = QuickB && UseCRC ? 0xffff : 0; }
    void dochecksum(int c) { crc16 = QuickB && UseCRC ? updCRC(crc16, c) : updCHK(crc16, c); }

    // Acknowledges whatever seqnum holds, so a packet must have been accepted by readpacket, which
    // sets seqnum, before this is called for it.
    void sendack()
    {
        tx(DLE);
        tx('0' + seqnum);
        s.cpp->Flush();
    }
    void sendnak()
    {
        tx(NAK);
        s.cpp->Flush();
    }
    // Counts one error of the exchange; false past the limit.
    bool error()
    {
        errors++;
        toterrs++;
        s.set(XF_ERRORS, "%d", errors);
        return errors <= kMaxErrors;
    }

    // ---- plain B and the parameters -------------------------------------------

    void bpENQ()
    {
        // Back to plain B: with seqnum 0, the next packet expected is number 1. Block size, check
        // method and send-ahead return to their defaults too, so anything agreed earlier must be
        // agreed again.
        seqnum = 0;
        buffersize = kPlainBlock;
        QuickB = 0;
        UseCRC = 0;
        SAMax = 1;
        tx(DLE);
        tx('+');
        tx(DLE);
        tx('0');
        s.cpp->Flush();
    }

    void dotransportparameters()
    {
        // Copied out before the reply is sent, because getACK may read a host packet into the same
        // rbuffer. Fields the host left out read as 0, since readpacket clears the buffer first.
        HisWS = rbuffer[1];
        HisWR = rbuffer[2];
        HisBS = rbuffer[3];
        HisCM = rbuffer[4];
        static const unsigned char ours[] = {'+', 1, 1, 8, 1, 1};
        memcpy(SABuf[fillSA].buf, ours, sizeof ours);
        // The reply goes out, and is acknowledged, under the old check method and block size; the
        // new ones are set only afterwards. If this fails, the old settings stay in force.
        if (!sendpacket(5) || !SAFlush())
            return;
        // Our sending window is bounded by what the host can receive, hence HisWR and not HisWS.
        OurWS = std::min<unsigned char>(HisWR, 1);
        // Blocks are counted in units of 128 bytes: a host value of 16 is cut to 8, giving 1024
        // bytes, and 0 is taken as 4, giving 512.
        OurBS = std::min<unsigned char>(HisBS, 8);
        if (OurBS == 0)
            OurBS = 4;
        OurCM = std::min<unsigned char>(HisCM, 1);
        buffersize = OurBS * 128;
        QuickB = 1;
        // Both ends go by the check method agreed now.
        UseCRC = OurCM == 1;
        if (OurWS != 0)
            SAMax = 2;  // never lowered here: only an ENQ answer does
    }

    void doapplicationparameters()
    {
        // The answer is the same whatever the host's packet held.
        SABuf[fillSA].buf[0] = '?';
        SABuf[fillSA].buf[1] = 1;
        if (sendpacket(1))
            SAFlush();
    }

    // ---- receiving a packet ------------------------------------------------------

    // Reads one packet into rbuffer, acknowledging repeats and answering
    // ENQ; fromSender: a packet met while waiting for an acknowledgement,
    // given up at the first error.
    int readpacket(bool leadIn, bool fromSender)
    {
        memset(rbuffer, 0, (size_t)buffersize);
        int expected = incrseq(seqnum);
        errors = 0;
        s.set(XF_ERRORS, "0");
        // With leadIn the caller has already read DLE and 'B', so reading begins at the sequence
        // digit.
        rp st = leadIn ? rp::sequence : rp::waitDLE;
        int block = 0, n = 0;
        for (;;) {
            if (xf_abort)
                return 0;
            switch (st) {
            case rp::waitDLE:
                if (!readbyte())
                    st = rp::error;
                else if ((cchar & 0x7f) == DLE)
                    st = rp::waitB;
                else if ((cchar & 0x7f) == ENQ)
                    st = rp::reack;
                break;
            case rp::waitB:
                // After a DLE that starts neither a packet nor an ENQ, the search for a lead-in
                // begins again.
                if (!readbyte())
                    st = rp::error;
                else if ((cchar & 0x7f) == 'B')
                    st = rp::sequence;
                else
                    st = (cchar & 0x7f) == ENQ ? rp::reack : rp::waitDLE;
                break;
            case rp::sequence:
                if (!readbyte()) {
                    st = rp::error;
                } else if (cchar == ENQ) {
                    st = rp::reack;
                } else {
                    // The check starts at the sequence digit and leaves out DLE and 'B', just as
                    // senddata computes it.
                    startCheck();
                    dochecksum(cchar);
                    block = cchar - '0';
                    n = 0;
                    st = rp::body;
                }
                break;
            case rp::body:
                // Only an unmasked ETX ends the body; a masked one is stored as data. The closing
                // ETX itself is part of the check.
                if (!readmaskedbyte()) {
                    st = rp::error;
                } else if (!masked && cchar == ETX) {
                    dochecksum(ETX);
                    st = rp::check;
                } else if (n == 1 + longestData()) {
                    st = rp::error;  // longer than the agreed block
                } else {
                    rbuffer[n++] = (unsigned char)cchar;
                    dochecksum(cchar);
                }
                break;
            case rp::check: {
                // The CRC runs over its own bytes too and ends at 0.
                int bytes = QuickB && UseCRC ? 2 : 1;
                // Saved before the loop below runs the check byte through dochecksum and changes
                // crc16; the one-byte checksum is compared with this copy.
                unsigned short sum = crc16;
                int i = 0;
                for (; i < bytes && readmaskedbyte(); i++)
                    dochecksum(cchar);
                bool good = bytes == 2 ? crc16 == 0 : cchar == sum;
                // Tested before the check result, because after a timeout cchar is a stale byte
                // and the comparison means nothing.
                if (i < bytes) {
                    st = rp::error;  // timed out
                } else if (!good) {
                    if (s.attended())
                        DosBeep(4000, 500);
                    st = rp::error;
                } else if (n == 0) {
                    st = rp::error;  // no packet type
                } else if (rbuffer[0] == 'F') {
                    // A failure packet is taken whatever its sequence number, so a host that has
                    // lost step can still end the transfer.
                    st = rp::accept;
                } else if (block == seqnum) {
                    // The packet accepted last has come again, so it is acknowledged again but not
                    // handed to the caller, which would write its data twice. With seqnum 9, a 9
                    // is such a repeat, 0 is accepted and 5 is an error.
                    st = rp::reack;
                } else {
                    st = block == expected ? rp::accept : rp::error;
                }
                break;
            }
            case rp::reack:
                sendack();
                st = rp::waitDLE;
                break;
            case rp::error:
                // While the sender waits for an acknowledgement no NAK goes out from here; getACK
                // recovers with ReSync instead.
                if (xf_abort || !error() || fromSender)
                    return 0;
                sendnak();
                st = rp::waitDLE;
                break;
            case rp::accept:
                // Accepting does not acknowledge. That is left to the caller, so receivefile can
                // write the data first; a sendack that follows then reports this number.
                seqnum = block;
                rsize = n;
                return 1;
            }
        }
    }

    // ---- sending packets -----------------------------------------------------------

    void senddata(int slot)
    {
        // Used for first sending and for resending: the slot keeps its sequence number, and the
        // masking and check are worked out afresh each time.
        const PACKETB &p = SABuf[slot];
        startCheck();
        tx(DLE);
        tx('B');
        tx('0' + p.seq);
        dochecksum('0' + p.seq);
        for (int i = 0; i <= p.num; i++) {
            sendmaskedbyte(p.buf[i]);
            dochecksum(p.buf[i]);
        }
        // Sent with tx, not sendmaskedbyte: a masked ETX would be read as data and the packet
        // would never end.
        tx(ETX);
        dochecksum(ETX);
        if (QuickB && UseCRC) {
            // High byte first, as the receiver needs for its CRC to run out to 0. Check bytes can
            // look like control characters and are masked too: 0x0310 goes out as DLE 'C' DLE 'P'.
            sendmaskedbyte(crc16 >> 8);
            sendmaskedbyte(crc16 & 0xff);
        } else {
            sendmaskedbyte(crc16);
        }
        s.cpp->Flush();
    }

    // The caller fills SABuf[fillSA].buf first and gives num without the type byte. A return of 1
    // means sent, not acknowledged. With SAMax 2 the first two packets go out at once and the
    // third waits in getACK; with SAMax 1 each waits for the one before.
    int sendpacket(int num)
    {
        if (SAWaiting == SAMax && !getACK())
            return 0;
        seqnum = incrseq(seqnum);
        SABuf[fillSA].seq = seqnum;
        SABuf[fillSA].num = num;
        senddata(fillSA);
        fillSA = incrSA(fillSA);
        SAWaiting++;
        return 1;
    }

    // Waits for DLE d DLE d, the host's answer to ENQ ENQ: the digit, or
    // kNoByte.
    int ReSync()
    {
        tx(ENQ);
        tx(ENQ);
        s.cpp->Flush();
        // The same digit must come twice running, so one damaged or leftover acknowledgement is
        // not believed. DLE 3 DLE 4 DLE 4 gives 4: the 4 replaces the 3 as first and is then
        // confirmed.
        enum { wantDLE, wantDigit, wantDLE2, wantDigit2 } st = wantDLE;
        int first = 0;
        for (;;) {
            // Other bytes are skipped without limit; only a silence of kWait seconds ends the wait
            // without a digit.
            if (!readbyte())
                return kNoByte;
            bool digit = cchar >= '0' && cchar <= '9';
            switch (st) {
            case wantDLE:
                if (cchar == DLE)
                    st = wantDigit;
                break;
            case wantDigit:
                if (digit) {
                    first = cchar - '0';
                    st = wantDLE2;
                }
                break;
            case wantDLE2:
                if (cchar == DLE)
                    st = wantDigit2;
                break;
            case wantDigit2:
                if (digit) {
                    if (cchar - '0' == first)
                        return first;
                    first = cchar - '0';
                    st = wantDLE2;
                }
                break;
            }
        }
    }

    int getACK()
    {
        errors = 0;
        s.set(XF_ERRORS, "0");
        // Stays set for the rest of this call; it decides whether an old digit means a harmless
        // repeat or a packet the host never got.
        bool sentENQ = false;
        int digit = 0;
        ga st = ga::wait;
        for (;;) {
            if (xf_abort)
                return 0;
            switch (st) {
            case ga::wait:
                if (!readbyte())
                    st = ga::noAck;
                else if (cchar == DLE)
                    st = ga::afterDLE;
                else if (cchar == NAK)
                    st = ga::resync;
                else if (cchar == ETX)
                    st = ga::strayETX;
                break;
            case ga::afterDLE:
                if (!readbyte()) {
                    st = ga::noAck;
                } else if (cchar >= '0' && cchar <= '9') {
                    digit = cchar - '0';
                    st = ga::digit;
                } else if (cchar == 'B') {
                    st = ga::hostPacket;
                } else {
                    st = cchar == NAK ? ga::resync : ga::noAck;
                }
                break;
            case ga::digit: {
                int oldest = SABuf[ackSA].seq;
                if (digit == oldest) {
                    ackSA = incrSA(ackSA);
                    SAWaiting--;
                    return 1;
                }
                // An acknowledgement of the newer packet covers the older one as well: with 4 and
                // 5 waiting, a 5 frees both slots.
                if (SAWaiting == 2 && digit == SABuf[incrSA(ackSA)].seq) {
                    ackSA = incrSA(incrSA(ackSA));
                    SAWaiting = 0;
                    return 1;
                }
                // The number just before the oldest waiting packet; for oldest 0 that is 9. As an
                // answer to ENQ it shows that the host has none of the waiting packets, so they
                // are sent again.
                if (digit == (oldest + 9) % 10)
                    st = sentENQ ? ga::resend : ga::wait;  // a repeated ACK
                else
                    st = Aborting ? ga::wait : ga::noAck;
                break;
            }
            case ga::hostPacket:
                // DLE and 'B' have been read here already, hence leadIn.
                if (!readpacket(true, true)) {
                    st = ga::noAck;
                } else if (rbuffer[0] == 'F') {
                    sendack();
                    xfPeerCancelled();
                    s.message("** Failure packet received...aborting **");
                    return 0;
                } else {
                    return 1;
                }
                break;
            case ga::noAck:
                if (!error() || (Aborting && errors > kAbortingErrors))
                    return 0;
                st = ga::resync;
                break;
            case ga::strayETX:
                if (!error())
                    return 0;
                sendnak();
                st = ga::wait;
                break;
            case ga::resync: {
                // A NAK or a lost acknowledgement: counted once, here.
                if (!error())
                    return 0;
                sentENQ = true;
                int d = ReSync();
                // Without an answer the state stays at resync, so the next round counts another
                // error and sends ENQ ENQ again, until the error limit or a user stop.
                if (d != kNoByte) {
                    digit = d;
                    st = ga::digit;
                }
                break;
            }
            case ga::resend:
                // Oldest first, so the host gets the packets in sequence. The ring's indexes and
                // SAWaiting do not change, as the packets are still unacknowledged.
                for (int i = 0, slot = ackSA; i < SAWaiting; i++, slot = incrSA(slot))
                    senddata(slot);
                st = ga::wait;
                break;
            }
        }
    }

    // Waits until nothing sent is outstanding. Needed before the link settings change and before
    // an upload may be called complete.
    int SAFlush()
    {
        while (SAWaiting > 0)
            if (!getACK())
                return 0;
        return 1;
    }

    void sendfailure(int reason)
    {
        // Drops the packets still waiting; otherwise sendpacket could stop for their
        // acknowledgement before the failure packet went out. seqnum is not reset, so the packet
        // carries the next number.
        ackSA = fillSA = SAWaiting = 0;
        Aborting = 1;
        SABuf[0].buf[0] = 'F';
        SABuf[0].buf[1] = (unsigned char)reason;
        if (sendpacket(1))
            SAFlush();
    }

    // ---- the file transfer ------------------------------------------------------------

    void startFields(long *start)
    {
        *start = xfNow();
        s.set(XF_BYTES, "0");
        s.set(XF_RATE, "0 bytes/second");
        s.set(XF_TIME, "0");
        s.message("");
        s.set(QB_CHECK, UseCRC ? "CRC-16" : "Check Sum");
    }

    int receivefile(const char *name)
    {
        long start;
        startFields(&start);
        char bare[260];
        xfrecvfile f = s.recvFile(name, bare);
        if (!f) {
            s.message("Cannot create file... aborting **");
            sendfailure('E');
            return 0;
        }
        // This acknowledges the T packet, and only after the file could be created; otherwise the
        // host gets a failure packet in its place.
        sendack();
        unsigned long count = 0;
        for (;;) {
            if (xf_abort) {
                s.message("Transfer aborted...");
                return 0;
            }
            if (!readpacket(false, false)) {
                s.message("** Failed to receive packet...aborting **");
                return 0;
            }
            switch (rbuffer[0]) {
            case 'N': {
                // An accepted packet has at least its type byte, so this cannot wrap below zero.
                // An N packet without data writes nothing and is still acknowledged.
                size_t n = (size_t)rsize - 1;
                if (fwrite(rbuffer + 1, 1, n, f.fp()) != n) {
                    s.message("** Write failure...aborting **");
                    sendfailure('E');
                    return 0;
                }
                count += n;
                s.set(XF_BYTES, "%lu", count);
                s.showTime(start, count, false);
                // Only after the write succeeded: an acknowledged block is one the host will not
                // send again.
                sendack();
                break;
            }
            case 'T':
                if (rbuffer[1] != 'C') {
                    s.message("** Invalid termination packet...aborting **");
                    sendfailure('N');
                    return 0;
                }
                // Acknowledged only once the file has its name.
                if (!f.complete()) {
                    s.message("** Write failure...aborting **");
                    sendfailure('E');
                    return 0;
                }
                sendack();
                return 1;
            case 'F':
                sendack();
                xfPeerCancelled();
                s.message("** Failure packet received...aborting **");
                return 0;
            default:
                break;
            }
        }
    }

    int sendfile(const char *name)
    {
        long start;
        startFields(&start);
        char bare[260];
        FILE *f = s.sendFile(name, bare);
        if (!f) {
            s.message("** Cannot find file...aborting **");
            sendfailure('E');
            return 0;
        }
        // The length serves only the progress display; the loop below reads until a short block.
        fseek(f, 0, SEEK_END);
        filelen = ftell(f);
        fseek(f, 0, SEEK_SET);
        unsigned long count = 0;
        s.set(XF_BYTES, "%lu of %ld bytes", count, filelen);
        size_t n;
        do {
            // Taken anew each round, since sendpacket moves fillSA on to the next slot.
            PACKETB &p = SABuf[fillSA];
            p.buf[0] = 'N';
            n = fread(p.buf + 1, 1, (size_t)buffersize, f);
            // A file of 1024 bytes in blocks of 512 reads 512, 512 and 0; the last round sends
            // nothing. An empty file goes straight to the closing packet.
            if (n > 0) {
                if (!sendpacket((int)n)) {
                    fclose(f);
                    return failedSend();
                }
                count += n;
                s.set(XF_BYTES, "%lu of %ld bytes", count, filelen);
                s.showTime(start, count, false);
            }
        } while (n == (size_t)buffersize);
        // Must be asked before fclose, after which the stream can no longer be used. A read error
        // also gives a short block, and without this test it would pass for the end of the file.
        bool readError = ferror(f);
        fclose(f);
        if (readError) {
            sendfailure('E');
            s.message("** Read failure...aborting **");
            return 0;
        }
        SABuf[fillSA].buf[0] = 'T';
        SABuf[fillSA].buf[1] = 'C';
        if (!sendpacket(1))
            return failedSend();
        s.message("Waiting for host...");
        // The closing packet and any data sent ahead must all be acknowledged before the upload
        // counts as done.
        return SAFlush() ? 1 : failedSend();
    }

    // An upload that ended without the host's failure packet says so.
    int failedSend()
    {
        if (!xfCancelledByPeer() && !xf_abort)
            s.message("** Failed to send packet...aborting **");
        return 0;
    }

    // The T packet: direction, file type, name.
    void transfer()
    {
        int dir = rbuffer[1], type = rbuffer[2];
        // The refusals here return with transferred still false, so QuickBSlave goes on listening
        // and the host may ask again.
        if (dir != 'D' && dir != 'U') {
            sendfailure('N');
            return;
        }
        s.set(XF_DIRECTION, dir == 'D' ? "RECEIVE" : "SEND");
        if (type != 'A' && type != 'B') {
            sendfailure('N');
            return;
        }
        // The type is only displayed; neither sendfile nor receivefile is told of it.
        s.set(QB_TYPE, type == 'A' ? "ASCII" : "Binary");
        int len = 0;
        // The name ends at a zero byte or at the end of the packet, whichever comes first. With
        // rsize 8 it has at most five characters, after the three bytes for packet type, direction
        // and file type.
        while (3 + len < rsize && rbuffer[3 + len])
            len++;
        if (len > kMaxName) {
            sendfailure('N');
            return;
        }
        // A copy is needed because later packets overwrite rbuffer.
        char name[kMaxName + 1];
        memcpy(name, rbuffer + 3, (size_t)len);
        name[len] = 0;
        s.set(XF_FILE, "%s", name);
        ok = dir == 'U' ? sendfile(name) : receivefile(name);
        if (ok)
            s.message("Transfer successfully completed!");
        if (xf_abort) {
            for (int i = 0; i < 3; i++) {
                tx(DLE);
                tx('+');
            }
            s.cpp->Flush();
        }
        // Set after a failed transfer too, so the main loop ends after one attempt; ok holds the
        // result.
        transferred = true;
    }

    void bpDLE()
    {
        // The main loop has read the DLE; this takes the 'B' and readpacket goes on from the
        // sequence digit. A DLE followed by anything else is dropped.
        if (!readbyte() || cchar != 'B')
            return;
        // Each host request starts with an empty ring, so packets left unacknowledged by an
        // earlier exchange are neither waited for nor resent.
        ackSA = fillSA = SAWaiting = 0;
        Aborting = 0;
        if (!readpacket(true, false))
            return;
        switch (rbuffer[0]) {
        case '+':
            s.message("Exchanging transport parameters...");
            dotransportparameters();
            break;
        case '?':
            s.message("Exchanging application parameters...");
            doapplicationparameters();
            break;
        case 'T':
            transfer();
            break;
        default:
            sendfailure('N');
        }
    }
};

}  // namespace

xfoutcome QuickBSlave(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseDir(transfer_path, "QuickB Transfer Directory") || !s.start(kDialog))
        return s.finish(false);
    quickb q(s);
    s.message("Sending bpENQ sequence...");
    // Sent unasked, before any ENQ from the host has been seen.
    q.bpENQ();
    // Silence does not end the run: a timeout only starts another wait. The loop ends on a user
    // stop or once a transfer has been attempted.
    while (!xf_abort && !q.transferred) {
        int c = q.qgetRXC(kWait);
        if (c == ENQ) {
            s.message("Got ENQ...");
            q.bpENQ();
        } else if (c == DLE) {
            s.message("Got DLE...");
            q.bpDLE();
        }
    }
    if (q.ok)
        s.fileDone();
    // The ending's quiet wait runs its full two seconds after Stop too.
    xf_abort = 0;
    return s.finish(q.ok);
}
