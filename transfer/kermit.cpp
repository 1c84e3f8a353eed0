// Kermit send and receive over the packet layer: stop-and-wait, sequence
// numbers modulo 64.  Long packets, attribute packets and sliding windows
// (data packets in flight, acknowledged one by one) are offered in every
// Send-Init, each used when the peer offers it too; a basic peer sees the
// basic protocol.
#include "transfer/transfer.h"

#include "transfer/kermit_packet.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>

namespace {

const char kermit_filename[] = "*.*";
char receive_path[260];

const xfdialog kDialog{17, "Failed to create Kermit Dialog.", "Kermit", XF_LINE_AS_IS};

// The link-parameter fields of the progress dialog.
enum {
    K_MAXL = 2000, K_TIME = 2001, K_EOL = 2002, K_NPAD = 2003, K_PADC = 2004,
    K_CHKT = 2005, K_QCTL = 2006, K_QBIN = 2007, K_REPT = 2008,
};

// Both sides offer long packets, attributes and a window of 30 (the most
// sequence numbers modulo 64 allow with room to tell repeats from new
// packets); the receiver's answer names what was agreed.  The receiver
// asks for packets of 4000: longer ones each take several reads on a pty
// and hold their acknowledgement back, which was measured to slow the
// window down.
const koffer kSendOffer{true, KLONGMAX, true, 30};
const koffer kRecvOffer{true, 4000, true, 30};

// The receiver gives up after this many seconds of time-outs in a row.
constexpr int kRecvPatience = 30;
// Tries in a row without an answer (time-outs, bad packets, NAKs) that end
// a transfer, where a dead or hostile peer would keep it going for ever.
constexpr int kRetries = 10;

unsigned char kbuf[KLONGMAX + 8];

// The sender's own parameters before any negotiation; the receiver starts
// from kparams' defaults.
kparams senderStart(int word)
{
    kparams p;
    p.MAXL = 94;
    p.QBIN = word == 7 ? '&' : ' ';
    p.REPT = '~';
    return p;
}

// One end of a Kermit link on the session's port.
struct klink {
    xfsession &s;
    kparams p;
    bool strip7;  // the line has 7 data bits and a parity bit
    bool settled = false;  // the Send-Init exchange is done
    kpacket pkt;

    klink(xfsession &session, const kparams &start)
        : s(session), p(start), strip7(session.cpp->GetWord() == 7)
    {
    }

    void send(char type, int seq, const unsigned char *data = nullptr, int len = 0)
    {
        for (char c : kframe(p, type, seq, data, len))
            s.cpp->TXC(c);
    }
    void send(char type, int seq, const std::string &data)
    {
        send(type, seq, (const unsigned char *)data.data(), (int)data.size());
    }
    // An S packet and the answer to it go with block check 1 whatever was
    // agreed, since either may be a repeat of one sent before the agreement.
    void sendInitPacket(char type, const std::string &data)
    {
        char agreed = p.CHKT;
        p.CHKT = '1';
        send(type, 0, data);
        p.CHKT = agreed;
    }

    // Characters already read are taken without a look at the message
    // queue: a long packet would otherwise cost thousands of looks, and
    // every wait between packets still handles the queue.
    kread get()
    {
        auto getc = [this](int t) {
            if (!s.cpp->RXBuffered())
                return s.getRXC(t);
            xfHeard();
            return (int)s.cpp->RXC();
        };
        return kgetpkt(getc, p, strip7 || !settled, kbuf, KLONGMAX, &pkt);
    }

    // The Send-Init exchange is read with bit 7 dropped, as its characters
    // are all 7-bit ones; when the peer's came with parity, the line is a
    // 7-bit one from then on, whatever the port says.
    void settle()
    {
        settled = true;
        strip7 = strip7 || pkt.parity;
    }

    // MAXL shows the long-packet length once one is in use.
    void showParams()
    {
        s.set(K_MAXL, "%d", p.MAXLX ? p.MAXLX : p.MAXL);
        s.set(K_TIME, "%d", p.TIME);
        s.set(K_NPAD, "%d", p.NPAD);
        s.set(K_EOL, "0x%2.2X", (unsigned char)p.EOL);
        s.set(K_PADC, "0x%2.2X", (unsigned char)p.PADC);
        s.set(K_CHKT, "%c", p.CHKT);
        s.set(K_QCTL, "%c", p.QCTL);
        s.set(K_QBIN, "%c", p.QBIN);
        s.set(K_REPT, "%c", p.REPT);
    }

    // What the abort says: "ABORT", with the peer's reason when its error
    // packet gave one.
    std::string abortText = "ABORT";

    // An error packet from the peer is its cancel.  Its text goes to the
    // screen and the terminal: control characters become '?', and a long
    // one is cut to a line's worth.
    void peerError()
    {
        if (pkt.type != 'E')
            return;
        xfPeerCancelled();
        std::string why = kdecode(kbuf, pkt.length, p).substr(0, 80);
        for (char &c : why)
            if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f)
                c = '?';
        if (!why.empty())
            abortText = "ABORT: " + why;
    }
};

// The size and modification time of an open file.
kattrs attrsOf(FILE *f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return {};
    return {(long long)st.st_size, (long long)st.st_mtime};
}

int nextSeq(int seq)
{
    return (seq + 1) % 64;
}

// How far seq is ahead of base, modulo 64.
int seqAhead(int seq, int base)
{
    return (seq - base + 64) % 64;
}

// Tries in a row that got no answer; at the limit the transfer ends with
// a message saying whether the peer was silent throughout or answered
// with nothing usable.
struct kretries {
    xfsession &s;
    const char *silent, *useless;
    int count = 0;
    bool heard = false;

    void reset()
    {
        count = 0;
        heard = false;
    }
    // Another try after r (a time-out or a bad packet, or a good one that
    // did not answer); false when it was the last.
    bool again(kread r)
    {
        heard = heard || r != kread::none;
        if (++count < kRetries)
            return true;
        end();
        return false;
    }
    void end()
    {
        s.message(heard ? useless : silent);
        xf_abort = 1;
    }
};

// ---- sending --------------------------------------------------------------

enum class ksstate {
    sendInit = 10,    // S goes out until the receiver answers with its parameters
    fileName = 20,    // F with the file's base name
    attributes = 25,  // A with its size and date, when the receiver takes them
    data = 30,        // D with the current data field
    eof = 40,         // Z: the file is done (or refused)
    breakTx = 50,     // B: the batch is done
    complete = 80,
    abort = 90,
};

struct Sender {
    klink k;
    ksstate state = ksstate::sendInit;
    int seq = 0;
    size_t next = 0;  // index of the next file to take
    char name[260];   // the file being sent, as chosen
    FILE *f = nullptr;
    long start = 0;
    unsigned char field[KLONGMAX + 8];
    int fieldLen = 0;
    bool refused = false;  // the receiver declined the file in its answer to A
    bool finished = false;
    kretries tries;

    Sender(xfsession &s)
        : k(s, senderStart(s.cpp->GetWord())),
          tries{s, "Timed out: no answer from the receiver", "Too many retries: the receiver does not acknowledge"}
    {
    }

    xfsession &s() { return k.s; }

    const char *baseName() const
    {
        const char *slash = strrchr(name, '/');
        return slash ? slash + 1 : name;
    }

    // The base name, encoded, cut short to fit one packet.
    std::string nameField() const
    {
        std::string bare = baseName(), field;
        while ((int)(field = kencode(bare, k.p)).size() > k.p.fieldLimit() + 4)
            bare.pop_back();
        return field;
    }

    void closeFile()
    {
        if (f)
            fclose(f);
        f = nullptr;
    }

    // True when the receiver acknowledged the packet of this sequence; an
    // unexpected packet type ends the transfer, and so do too many tries.
    bool answered()
    {
        kread r = k.get();
        if (r == kread::good && k.pkt.type == 'Y' && k.pkt.seq == seq) {
            tries.reset();
            return true;
        }
        if (r == kread::good && k.pkt.type != 'Y' && k.pkt.type != 'N') {
            k.peerError();
            state = ksstate::abort;
            return false;
        }
        tries.again(r);
        return false;
    }

    // The next chosen file, opened, or the end of the batch.
    void takeNextFile()
    {
        const auto &files = s().files();
        if (next >= files.size()) {
            state = ksstate::breakTx;
            return;
        }
        snprintf(name, sizeof name, "%s", files[next++].c_str());
        s().set(XF_FILE, "%s", baseName());
        state = ksstate::fileName;
        f = fopen(name, "rb");
        if (!f) {
            s().message("Can't open file!");
            state = ksstate::abort;
            return;
        }
        s().set(XF_SIZE, "%lld", attrsOf(f).size);
        s().set(XF_BYTES, "0");
        s().set(XF_TIME, "0");
        s().set(XF_RATE, "0 bytes/second");
    }

    // The data of the file with up to WINDO packets unacknowledged: each
    // acknowledgement frees a slot, a NAK or a time-out sends a packet
    // again (the one NAKed, or the oldest), and the file's end waits for
    // the last acknowledgement.
    void sendWindowed()
    {
        struct slot {
            int seq;
            std::string packet;
            bool acked;
            int sent;  // times it went out
        };
        std::deque<slot> window;
        auto find = [&](int n) -> slot * {
            for (slot &w : window)
                if (w.seq == n)
                    return &w;
            return nullptr;
        };
        auto send = [&](slot &w) {
            w.sent++;
            for (char c : w.packet)
                s().cpp->TXC(c);
        };
        while (!xf_abort) {
            while ((int)window.size() < k.p.WINDO && fieldLen > 0) {
                window.push_back({seq, kframe(k.p, 'D', seq, field, fieldLen), false, 0});
                send(window.back());
                seq = nextSeq(seq);
                fieldLen = kreadf(field, f, k.p);
            }
            if (window.empty()) {
                state = ksstate::eof;
                return;
            }
            kread r = k.get();
            bool good = r == kread::good;
            if (good && k.pkt.type != 'Y' && k.pkt.type != 'N') {
                k.peerError();
                state = ksstate::abort;
                return;
            }
            slot *w = good ? find(k.pkt.seq) : nullptr;
            if (good && k.pkt.type == 'Y') {
                if (w) {
                    w->acked = true;
                    tries.reset();
                }
                while (!window.empty() && window.front().acked)
                    window.pop_front();
                long pos = ftell(f);
                s().set(XF_BYTES, "%ld", pos);
                s().showTime(start, (unsigned long)pos, false);
                continue;
            }
            // Time-outs and bad packets in a row end the transfer; NAKs
            // for lost packets are the window at work, and only a packet
            // sent too often ends it.
            if (!good && !tries.again(r))
                return;
            if (r == kread::bad)
                continue;
            slot &again = w ? *w : window.front();
            if (again.sent >= kRetries) {
                tries.heard = tries.heard || good;
                tries.end();
                return;
            }
            send(again);
        }
    }

    void firstField()
    {
        fieldLen = kreadf(field, f, k.p);
        state = fieldLen ? ksstate::data : ksstate::eof;
    }

    void step()
    {
        switch (state) {
        case ksstate::sendInit: {
            kparams offer = k.p;
            offer.CHKT = '3';  // the check type the sender asks for
            k.sendInitPacket('S', kinitdata(offer, false, kSendOffer));
            if (!answered())
                return;
            k.p = kparams{};
            kparseinit(k.p, (const char *)kbuf, k.pkt.length, s().cpp->GetWord(), true, kSendOffer);
            k.showParams();
            k.settle();
            // Our Send-Init asked for no eighth-bit prefix, and the
            // receiver drops bit 7: binary data cannot cross.
            if (k.strip7 && !k.p.qbin()) {
                state = ksstate::abort;
                return;
            }
            seq = nextSeq(seq);
            takeNextFile();
            return;
        }
        case ksstate::fileName: {
            s().message("Sending File Name...");
            k.send('F', seq, nameField());
            if (!answered())
                return;
            seq = nextSeq(seq);
            start = xfNow();
            refused = false;
            if (k.p.CAPAS & KCAP_ATTR)
                state = ksstate::attributes;
            else
                firstField();
            return;
        }
        case ksstate::attributes: {
            s().message("Sending Attributes...");
            k.send('A', seq, kattrdata(attrsOf(f)));
            if (!answered())
                return;
            seq = nextSeq(seq);
            refused = k.pkt.length > 0 && kbuf[0] == 'N';
            if (refused) {
                s().message("File refused");
                state = ksstate::eof;
            } else {
                firstField();
            }
            return;
        }
        case ksstate::data: {
            s().message("Sending Data...");
            if (k.p.WINDO > 1)
                return sendWindowed();
            k.send('D', seq, field, fieldLen);
            if (!answered())
                return;
            long pos = ftell(f);
            s().set(XF_BYTES, "%ld", pos);
            s().showTime(start, (unsigned long)pos, false);
            fieldLen = kreadf(field, f, k.p);
            if (!fieldLen)
                state = ksstate::eof;
            seq = nextSeq(seq);
            return;
        }
        case ksstate::eof:
            s().message("Sending End of File");
            k.send('Z', seq, refused ? "D" : "");
            if (!answered())
                return;
            closeFile();
            if (!refused)
                s().fileDone();
            seq = nextSeq(seq);
            takeNextFile();
            return;
        case ksstate::breakTx:
            s().message("End of Transmission");
            k.send('B', seq);
            if (answered())
                state = ksstate::complete;
            return;
        case ksstate::complete:
            s().message("Transfer Complete");
            finished = true;
            return;
        case ksstate::abort:
            s().message(k.abortText.c_str());
            xf_abort = 1;
            return;
        }
    }
};

// ---- receiving ------------------------------------------------------------

enum class krstate {
    awaitInit = 0,   // waiting for the sender's S
    awaitFile = 1,   // between files: F, or B to end
    data = 2,        // D packets of the open file until its Z
    complete = 99,
    abort = 100,
};

struct Receiver {
    klink k;
    krstate state = krstate::awaitInit;
    int expected = 0;  // the next data packet to write: the window's bottom
    int waited = 0;    // seconds of time-outs in a row
    kretries tries;
    // With a window: data packets that came ahead of expected, decoded,
    // by sequence; and how far ahead of expected packets have come.
    std::string early[64];
    bool held[64] = {};
    int reached = 0;
    xfrecvfile file;
    long long date = -1;  // from the A packet, kept on the file when it closes
    bool writeFailed = false;
    unsigned long count = 0;
    long start = 0;
    bool finished = false;

    Receiver(xfsession &s)
        : k(s, kparams{}), tries{s, "Timed out: nothing from the sender", "Too many bad packets from the sender"}
    {
    }

    xfsession &s() { return k.s; }

    // Stop-and-wait: the sender waits for this, so it goes out before the
    // packet is decoded and written.  With a window it waits for the next
    // wait for input, so that acknowledgements of packets read together go
    // out together.
    void ack()
    {
        k.send('Y', k.pkt.seq);
        if (k.p.WINDO == 1)
            s().cpp->Flush();
    }

    // The file is whole: it takes its name (and the date the sender gave).
    bool completeFile()
    {
        if (!file || writeFailed) {
            file.stop();
            return false;
        }
        if (date >= 0 && fflush(file.fp()) == 0) {
            const timespec times[2] = {{(time_t)date, 0}, {(time_t)date, 0}};
            futimens(fileno(file.fp()), times);
        }
        return file.complete();
    }

    // Applies the S data and answers it with our parameters.
    void answerInit()
    {
        s().message("Got Send-Init");
        k.settle();
        kparseinit(k.p, (const char *)kbuf, k.pkt.length, k.strip7 ? 7 : s().cpp->GetWord(), false, kRecvOffer);
        koffer answer = kRecvOffer;
        answer.longPackets = k.p.MAXLX != 0;
        answer.attributes = (k.p.CAPAS & KCAP_ATTR) != 0;
        answer.window = k.p.WINDO > 1 ? k.p.WINDO : 0;
        k.sendInitPacket('Y', kinitdata(k.p, true, answer));
        k.showParams();
    }

    void timedOut()
    {
        waited += k.p.TIME;
        if (waited >= kRecvPatience)
            tries.end();
        if (xf_abort)
            return;
        static const char *const kNakText[] = {"NAK S-Init", "Sending NAK", "NAK DATA"};
        s().message(kNakText[(int)state]);
        k.send('N', state == krstate::awaitInit ? 0 : expected);
    }

    void fileName()
    {
        s().message("Got file name");
        std::string name = kdecode(kbuf, k.pkt.length, k.p);
        s().set(XF_FILE, "%s", name.c_str());
        count = 0;
        expected = nextSeq(expected);
        s().set(XF_BYTES, "0");
        start = xfNow();
        s().set(XF_TIME, "0");
        s().set(XF_RATE, "0");
        date = -1;
        reached = 0;
        char bare[260];
        if (name.find('\0') == std::string::npos)
            file = s().recvFile(name.c_str(), bare);
        writeFailed = false;
        if (!file) {
            s().message("Failed to open file!");
            state = krstate::abort;
            return;
        }
        ack();
        state = krstate::data;
    }

    void write(std::string bytes)
    {
        if (fwrite(bytes.data(), 1, bytes.size(), file.fp()) != bytes.size())
            writeFailed = true;
        count += bytes.size();
        expected = nextSeq(expected);
        reached = reached > 0 ? reached - 1 : 0;
    }

    void data()
    {
        s().message("Receiving data...");
        int ahead = seqAhead(k.pkt.seq, expected);
        if (k.p.WINDO > 1) {
            // Neither in the window nor a repeat of the one before it:
            // not a packet this sender can mean.
            if (ahead >= k.p.WINDO && ahead < 64 - k.p.WINDO)
                return;
            ack();
            if (ahead >= k.p.WINDO)
                return;  // a repeat whose acknowledgement was lost
            if (ahead > 0) {
                // Packets skipped on the way here were lost: asked for again.
                for (int i = reached; i < ahead; i++)
                    if (!held[(expected + i) % 64])
                        k.send('N', (expected + i) % 64);
                reached = std::max(reached, ahead + 1);
                held[k.pkt.seq] = true;
                early[k.pkt.seq] = kdecode(kbuf, k.pkt.length, k.p);
                return;
            }
        } else {
            ack();
            if (ahead != 0)
                return;  // a repeat whose acknowledgement was lost
        }
        write(kdecode(kbuf, k.pkt.length, k.p));
        while (held[expected]) {
            held[expected] = false;
            write(std::move(early[expected]));
        }
        s().set(XF_BYTES, "%lu", count);
        long secs = xfElapsed(start);
        s().set(XF_TIME, "%ld", secs);
        if (secs)
            s().set(XF_RATE, "%lu", count / (unsigned long)secs);
    }

    void attributes()
    {
        s().message("Got attributes");
        ack();
        // A repeat, or the next file's while this one's Z is retried.
        if (k.pkt.seq != expected)
            return;
        kattrs a = kparseattrs(kbuf, k.pkt.length);
        if (a.size >= 0)
            s().set(XF_SIZE, "%lld", a.size);
        date = a.date;
        expected = nextSeq(expected);
    }

    void endOfFile()
    {
        // With a window a Z comes only after every data packet was
        // acknowledged, so one that is not the next is not for this file;
        // without one it is a repeat whose acknowledgement was lost.
        if (k.pkt.seq != expected) {
            if (k.p.WINDO == 1)
                ack();
            return;
        }
        s().message("End of File...");
        ack();
        expected = nextSeq(expected);
        // "D" in a Z: the sender gave the file up.
        if (k.pkt.length > 0 && kbuf[0] == 'D')
            file.stop();
        else if (completeFile())
            s().fileDone();
        state = krstate::awaitFile;
    }

    void unexpected()
    {
        file.stop();
        k.peerError();
        state = krstate::abort;
    }

    void step()
    {
        if (state == krstate::complete) {
            s().message("Transfer Complete");
            finished = true;
            return;
        }
        if (state == krstate::abort) {
            s().message(k.abortText.c_str());
            xf_abort = 1;
            return;
        }
        kread r = k.get();
        if (r == kread::none) {
            if (tries.again(r))
                timedOut();
            return;
        }
        waited = 0;
        if (r == kread::bad) {
            tries.again(r);
            return;
        }
        tries.reset();
        char type = k.pkt.type;
        switch (state) {
        case krstate::awaitInit:
            if (type != 'S')
                return unexpected();
            answerInit();
            expected = 1;
            state = krstate::awaitFile;
            return;
        case krstate::awaitFile:
            if (type == 'S') {
                answerInit();
            } else if (type == 'F') {
                fileName();
            } else if (type == 'Z') {
                s().message("End of File");
                ack();
            } else if (type == 'B') {
                s().message("Got BREAK");
                ack();
                state = krstate::complete;
            } else {
                unexpected();
            }
            return;
        case krstate::data:
            if (type == 'D')
                data();
            else if (type == 'A')
                attributes();
            else if (type == 'F')
                ack();  // a repeated file name
            else if (type == 'Z')
                endOfFile();
            else
                unexpected();
            return;
        case krstate::complete:
        case krstate::abort:
            return;
        }
    }
};

}  // namespace

xfoutcome KermitSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    // The dialog always starts from kermit_filename; the choice does not
    // go back into it.
    char chosen[260];
    snprintf(chosen, sizeof chosen, "%s", kermit_filename);
    if (!s.chooseFiles("Kermit Send", FDS_CENTER | FDS_OPEN_DIALOG | FDS_MULTIPLESEL, chosen) ||
        !s.start(kDialog))
        return s.finish(false);
    Sender x(s);
    s.set(XF_DIRECTION, "SEND");
    x.k.showParams();
    while (!xf_abort && !x.finished)
        x.step();
    if (xf_abort) {
        x.closeFile();
        x.k.send('E', 0);
    }
    return s.finish(x.finished && s.filesDone() == (int)s.files().size());
}

xfoutcome KermitRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseDir(receive_path, "Kermit Receive Directory") || !s.start(kDialog))
        return s.finish(false);
    Receiver r(s);
    s.set(XF_DIRECTION, "RECEIVE");
    r.k.showParams();
    while (!xf_abort && !r.finished)
        r.step();
    if (xf_abort) {
        r.file.stop();
        r.k.send('E', 0);
    }
    return s.finish(r.finished);
}
