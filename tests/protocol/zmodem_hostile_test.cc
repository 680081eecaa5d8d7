// Far sides scripted by the test that break the rules: a receiver that asks
// for offsets past the end, storms of ZRPOS and ZRINIT, garbage every few
// seconds; a sender whose ZFILE asks to overwrite, append or resume, whose
// subpackets and names are too long, who sends past the length it gave.
#include <gtest/gtest.h>

#include <functional>

#include "crc.hh"
#include "engine_wire.hh"
#include "memory_hosts.hh"
#include "test_files.hh"
#include "zmodem_engines.hh"
#include "zmodem_frames.hh"

namespace {

using namespace daxi::protocol;
namespace z = daxi::protocol::zmodem;
using daxi::test::every_byte;
using daxi::test::MemoryFile;
using daxi::test::MemoryReceiveHost;
using daxi::test::MemorySendHost;
using daxi::test::run_scripted;
using daxi::test::ScriptedPeer;

std::string hex(const z::Header& header)
{
    std::vector<unsigned char> out;
    z::Encoder().hex_header(out, header);
    return {out.begin(), out.end()};
}

std::string binary(const z::Header& header, const std::string& data = {}, z::End end = z::End::crcw,
                   bool with_data = false)
{
    std::vector<unsigned char> out;
    z::Encoder encoder;
    encoder.binary_header(out, header, true);
    if (with_data || !data.empty())
        encoder.subpacket(out, {reinterpret_cast<const unsigned char*>(data.data()), data.size()}, end, true);
    return {out.begin(), out.end()};
}

std::string zfile(const std::string& info, unsigned char zf0 = 1, unsigned char zf1 = 0)
{
    return binary(z::Header::flags(z::Type::file, zf0, zf1), info, z::End::crcw, true);
}

// Reads what the engine wrote as frames, and answers each as the test says.
class Scripted : public ScriptedPeer {
public:
    using Answer = std::function<std::string(const z::Event&, const std::string& data, daxi::protocol::Time now)>;
    explicit Scripted(Answer answer) : m_answer(std::move(answer)) {}

    std::string heard(const std::string& bytes, daxi::protocol::Time now) override
    {
        std::string reply;
        Bytes in{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
        std::size_t at = 0;
        while (at < in.size()) {
            z::Event event;
            at += m_reader.parse(in.subspan(at), event);
            if (event.kind == z::Event::Kind::none)
                continue;
            std::string data;
            if (event.kind == z::Event::Kind::data)
                data.assign(reinterpret_cast<const char*>(m_reader.data().data()), m_reader.data().size());
            if (event.kind == z::Event::Kind::header)
                headers.push_back(event.header);
            reply += m_answer(event, data, now);
        }
        return reply;
    }

    // Garbage every period, if set.
    std::string idle(daxi::protocol::Time now) override
    {
        if (!m_period || now < m_next_garbage)
            return {};
        m_next_garbage = now + *m_period;
        return "x";
    }
    std::optional<daxi::protocol::Time> next(daxi::protocol::Time now) const override
    {
        (void)now;
        if (!m_period)
            return std::nullopt;
        return m_next_garbage;
    }
    void garbage_every(std::chrono::seconds period) { m_period = period; }

    std::vector<z::Header> headers;

private:
    Answer m_answer;
    z::Reader m_reader;
    std::optional<std::chrono::seconds> m_period;
    daxi::protocol::Time m_next_garbage{};
};

bool is(const z::Event& event, z::Type type)
{
    return event.kind == z::Event::Kind::header && event.header.type == type;
}

const std::string rinit = hex(z::Header::flags(z::Type::rinit, 0x23));

MemoryFile file(std::string name, std::string data)
{
    MemoryFile f;
    f.info.name = std::move(name);
    f.data = std::move(data);
    return f;
}

// --- against our sender ---------------------------------------------------

// A receiver that asks to start past the end: nothing of that file goes
// out, the host hears why, and the batch goes on.
TEST(ZmodemHostile, OffsetsPastTheEndAreRefused)
{
    struct Case {
        const char* what;
        std::uint32_t offset;
        bool in_the_data;  // asked after the data began
    } cases[] = {
        {"one past the end", 1001, false},
        {"far past the end", 0x7fffffff, false},
        {"negative", 0xffffffff, false},
        {"past the end in the data", 5000, true},
    };
    for (const Case& c : cases) {
        MemorySendHost host({file("first", every_byte(1000)), file("second", "2nd")});
        auto engine = make_zmodem_sender({}, host);
        int files = 0;
        bool asked = false;
        Scripted peer([&](const z::Event& e, const std::string&, Time) -> std::string {
            if (is(e, z::Type::rqinit))
                return rinit;
            if (e.kind == z::Event::Kind::data && files == 1 && !c.in_the_data && !asked) {
                asked = true;
                return hex(z::Header::at(z::Type::rpos, c.offset));
            }
            if (e.kind == z::Event::Kind::data && files == 1 && c.in_the_data && !asked) {
                if (e.end == z::End::crcw)
                    return hex(z::Header::at(z::Type::rpos, 0));  // the ZFILE
                asked = true;
                return hex(z::Header::at(z::Type::rpos, c.offset));
            }
            if (e.kind == z::Event::Kind::data && files == 2 && e.end == z::End::crcw)
                return hex(z::Header::at(z::Type::rpos, 0));
            if (is(e, z::Type::file))
                ++files;
            if (is(e, z::Type::eof))
                return rinit;
            if (is(e, z::Type::fin))
                return hex(z::Header::at(z::Type::fin, 0));
            return {};
        });
        auto result = run_scripted(*engine, peer);
        EXPECT_TRUE(result.finished) << c.what;
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << c.what << ": " << engine->outcome().reason;
        ASSERT_EQ(host.results().size(), 2u) << c.what;
        EXPECT_EQ(host.results()[0].kind, FileResult::Kind::failed) << c.what;
        EXPECT_NE(host.results()[0].reason.find("longer file of that name"), std::string::npos)
            << host.results()[0].reason;
        EXPECT_EQ(host.results()[1].kind, FileResult::Kind::complete) << c.what;
        EXPECT_LT(host.furthest_read(), 1000u) << c.what << ": read past the file";
    }
}

// Traffic that moves nothing on: each ends within the bounds.
TEST(ZmodemHostile, StormsAndGarbageEndWithinTheBound)
{
    enum class Kind { rpos0, rinit_storm, garbage, rpos_same };
    struct Case {
        const char* what;
        Kind kind;
    } cases[] = {
        {"ZRPOS 0 after every subpacket", Kind::rpos0},
        {"ZRINIT after everything", Kind::rinit_storm},
        {"a byte of garbage every 3 s", Kind::garbage},
        {"ZRPOS to the same offset, again and again", Kind::rpos_same},
    };
    for (const Case& c : cases) {
        MemorySendHost host({file("f", every_byte(100000))});
        SenderOptions options;
        auto engine = make_zmodem_sender(options, host);
        bool started = false;
        Scripted peer([&](const z::Event& e, const std::string&, Time) -> std::string {
            if (is(e, z::Type::rqinit) && !started) {
                started = true;
                return rinit;
            }
            switch (c.kind) {
            case Kind::rpos0:
                if (e.kind == z::Event::Kind::data)
                    return hex(z::Header::at(z::Type::rpos, 0));
                return {};
            case Kind::rinit_storm:
                return rinit;
            case Kind::garbage:
                return {};
            case Kind::rpos_same:
                if (e.kind == z::Event::Kind::data)
                    return hex(z::Header::at(z::Type::rpos, 2048));
                return {};
            }
            return {};
        });
        if (c.kind == Kind::garbage)
            peer.garbage_every(std::chrono::seconds(3));
        auto result = run_scripted(*engine, peer, 0, std::chrono::minutes(10));
        EXPECT_TRUE(result.finished) << c.what;
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::failed) << c.what;
        EXPECT_FALSE(engine->outcome().reason.empty()) << c.what;
        EXPECT_LE(result.elapsed, options.bounds.idle + std::chrono::seconds(1)) << c.what;
        ASSERT_EQ(host.results().size(), 1u) << c.what;
        EXPECT_EQ(host.results()[0].kind, FileResult::Kind::failed) << c.what;
    }
}

TEST(ZmodemHostile, TheSenderAnswersZcrcWithTheCrcOfWhatWasAskedFor)
{
    std::string data = every_byte(5000, 2);
    for (std::uint32_t count : {0u, 1u, 4096u, 5000u, 9999u}) {
        MemorySendHost host({file("c", data)});
        auto engine = make_zmodem_sender({}, host);
        std::optional<std::uint32_t> answer;
        Scripted peer([&](const z::Event& e, const std::string&, Time) -> std::string {
            if (is(e, z::Type::rqinit))
                return rinit;
            if (e.kind == z::Event::Kind::data && !answer)
                return hex(z::Header::at(z::Type::crc, count));
            if (is(e, z::Type::crc)) {
                answer = e.header.position();
                return std::string(8, '\x18');
            }
            return {};
        });
        run_scripted(*engine, peer);
        std::size_t n = count == 0 || count > data.size() ? data.size() : count;
        ASSERT_TRUE(answer) << count;
        EXPECT_EQ(*answer, crc32({reinterpret_cast<const unsigned char*>(data.data()), n})) << count;
        EXPECT_LE(host.furthest_read(), data.size());
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::cancelled_by_far);
    }
}

TEST(ZmodemHostile, CansInHeadersAndAbortsEndTheSender)
{
    for (const std::string& end :
         {std::string("**\x18" "B01\x18\x18\x18\x18\x18", 11), std::string(5, '\x18'), hex(z::Header::at(z::Type::abort, 0)),
          hex(z::Header::at(z::Type::ferr, 0))}) {
        MemorySendHost host({file("f", every_byte(10000))});
        auto engine = make_zmodem_sender({}, host);
        Scripted peer([&](const z::Event& e, const std::string&, Time) -> std::string {
            if (is(e, z::Type::rqinit))
                return rinit;
            if (e.kind == z::Event::Kind::data && e.end == z::End::crcw)
                return hex(z::Header::at(z::Type::rpos, 0));
            if (is(e, z::Type::data))
                return end;
            return {};
        });
        auto result = run_scripted(*engine, peer);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::cancelled_by_far);
        ASSERT_EQ(host.results().size(), 1u);
        EXPECT_EQ(host.results()[0].kind, FileResult::Kind::failed);
    }
}

// --- against our receiver -------------------------------------------------

// A sender that just talks: its script, answered or not.
class ScriptedSender : public ScriptedPeer {
public:
    explicit ScriptedSender(std::function<std::string(const z::Event&)> answer) : m_answer(std::move(answer)) {}
    std::string heard(const std::string& bytes, Time now) override
    {
        (void)now;
        std::string reply;
        Bytes in{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
        std::size_t at = 0;
        while (at < in.size()) {
            z::Event event;
            at += m_reader.parse(in.subspan(at), event);
            if (event.kind != z::Event::Kind::none) {
                heard_headers.push_back(event.header);
                reply += m_answer(event);
            }
        }
        return reply;
    }
    std::vector<z::Header> heard_headers;
    bool heard(z::Type type) const
    {
        for (auto& h : heard_headers)
            if (h.type == type)
                return true;
        return false;
    }

private:
    std::function<std::string(const z::Event&)> m_answer;
    z::Reader m_reader;
};

// The sender's options reach the host; only its answer decides.
TEST(ZmodemHostile, ZfileOptionsAreToldAndTheHostDecides)
{
    struct Case {
        const char* what;
        unsigned char zf0, zf1;
    } cases[] = {{"ZMCLOB", 1, 4}, {"ZMAPND", 1, 3}, {"ZCRESUM", 3, 0}, {"ZMNEWL with ZMSKNOLOC", 1, 0x81}};
    for (const Case& c : cases) {
        MemoryReceiveHost host;
        std::optional<FileInfo> offered;
        host.answer = [&](const FileInfo& info) {
            offered = info;
            Acceptance a;
            a.kind = Acceptance::Kind::skip;
            a.reason = "exists";
            return a;
        };
        auto engine = make_zmodem_receiver({}, host);
        bool sent = false;
        ScriptedSender peer([&](const z::Event& e) -> std::string {
            if (is(e, z::Type::rinit) && !sent) {
                sent = true;
                return zfile(std::string("exists.txt\0" "5 0 0 0 1 5\0", 23), c.zf0, c.zf1);
            }
            if (is(e, z::Type::skip))
                return binary(z::Header::at(z::Type::data, 0), "data!", z::End::crce) +
                       hex(z::Header::at(z::Type::fin, 0));
            if (is(e, z::Type::fin))
                return "OO";
            return {};
        });
        auto result = run_scripted(*engine, peer);
        EXPECT_TRUE(result.finished) << c.what;
        ASSERT_TRUE(offered) << c.what;
        EXPECT_EQ(offered->conversion, c.zf0) << c.what;
        EXPECT_EQ(offered->management, c.zf1) << c.what;
        EXPECT_EQ(offered->name, "exists.txt");
        EXPECT_EQ(offered->length, 5u);
        EXPECT_TRUE(host.files().empty()) << c.what << ": something was written";
        EXPECT_TRUE(peer.heard(z::Type::skip)) << c.what;
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << c.what;
    }
}

TEST(ZmodemHostile, TooLongAndPastTheLengthNeverReachTheHost)
{
    struct Case {
        const char* what;
        std::string script;
        std::string kept;  // what the host may hold
        bool file_offered;
    };
    std::string info = std::string("f\0" "10\0", 5);
    std::string header_data = binary(z::Header::at(z::Type::data, 0));
    Case cases[] = {
        {"an oversized subpacket", zfile(info) + header_data.substr(0, header_data.size()) , "", true},
        {"an oversized name", zfile(std::string(100000, 'n') + std::string("\0" "1\0", 3)), "", false},
        {"more than the length", zfile(info), "0123456789", true},
    };
    for (Case& c : cases) {
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver({}, host);
        int rinits = 0;
        std::string what = c.what;
        ScriptedSender peer([&](const z::Event& e) -> std::string {
            if (is(e, z::Type::rinit) && rinits++ == 0)
                return c.script;
            if (is(e, z::Type::rpos) && what == "an oversized subpacket")
                return binary(z::Header::at(z::Type::data, 0), std::string(20000, 'o'), z::End::crce);
            if (is(e, z::Type::rpos) && what == "more than the length")
                return binary(z::Header::at(z::Type::data, 0), "0123456789ABCDEFGHIJ", z::End::crce) +
                       binary(z::Header::at(z::Type::eof, 20));
            if (is(e, z::Type::skip))
                return hex(z::Header::at(z::Type::fin, 0));
            if (is(e, z::Type::fin))
                return "OO";
            return {};
        });
        auto result = run_scripted(*engine, peer);
        EXPECT_TRUE(result.finished) << c.what;
        if (c.file_offered) {
            ASSERT_EQ(host.files().size(), 1u) << c.what;
            EXPECT_EQ(host.files()[0].data, c.kept) << c.what;
            ASSERT_TRUE(host.files()[0].result) << c.what;
            EXPECT_EQ(host.files()[0].result->kind, FileResult::Kind::failed) << c.what;
        } else {
            EXPECT_TRUE(host.files().empty()) << c.what;
            EXPECT_NE(engine->outcome().kind, Outcome::Kind::complete) << c.what;
        }
        EXPECT_LE(result.elapsed, std::chrono::seconds(61)) << c.what;
    }
}

TEST(ZmodemHostile, AReceiverTiresOfStormsAndGarbage)
{
    struct Case {
        const char* what;
        bool rqinit_storm;
    } cases[] = {{"ZRQINIT after every ZRINIT", true}, {"a byte of garbage every 3 s", false}};
    for (const Case& c : cases) {
        MemoryReceiveHost host;
        ReceiverOptions options;
        auto engine = make_zmodem_receiver(options, host);
        ScriptedSender peer([&](const z::Event& e) -> std::string {
            if (c.rqinit_storm && is(e, z::Type::rinit))
                return hex(z::Header::flags(z::Type::rqinit, 0));
            return {};
        });
        Scripted garbage([](const z::Event&, const std::string&, Time) { return std::string(); });
        garbage.garbage_every(std::chrono::seconds(3));
        auto result = c.rqinit_storm ? run_scripted(*engine, peer) : run_scripted(*engine, garbage);
        EXPECT_TRUE(result.finished) << c.what;
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::failed) << c.what;
        EXPECT_LE(result.elapsed, options.bounds.idle + std::chrono::seconds(1)) << c.what;
    }
}

// Every byte value but NUL in a name, as it came.
TEST(ZmodemHostile, ANameWithEveryByteValueIsHandedOverAsItCame)
{
    std::string name;
    for (int c = 1; c < 256; ++c)
        name.push_back(char(c));
    MemoryReceiveHost host;
    auto engine = make_zmodem_receiver({}, host);
    bool sent = false;
    ScriptedSender peer([&](const z::Event& e) -> std::string {
        if (is(e, z::Type::rinit) && !sent) {
            sent = true;
            return zfile(name + std::string("\0" "3\0", 3));
        }
        if (is(e, z::Type::rpos))
            return binary(z::Header::at(z::Type::data, 0), "abc", z::End::crce) + binary(z::Header::at(z::Type::eof, 3));
        if (is(e, z::Type::rinit))
            return hex(z::Header::at(z::Type::fin, 0));
        if (is(e, z::Type::fin))
            return "OO";
        return {};
    });
    auto result = run_scripted(*engine, peer);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete);
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_EQ(host.files()[0].info.name, name);
    EXPECT_EQ(host.files()[0].data, "abc");
}

TEST(ZmodemHostile, CansInDataAndInHeadersEndTheReceiver)
{
    for (const std::string& cans : {std::string(5, '\x18'), std::string("*\x18" "C\x0a\x18\x18\x18\x18\x18", 9)}) {
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver({}, host);
        ScriptedSender peer([&](const z::Event& e) -> std::string {
            if (is(e, z::Type::rinit))
                return zfile(std::string("c\0" "100\0", 6));
            if (is(e, z::Type::rpos)) {
                std::string data = binary(z::Header::at(z::Type::data, 0), "abcdefgh", z::End::crcg);
                return data + "abc" + cans;
            }
            return {};
        });
        auto result = run_scripted(*engine, peer);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::cancelled_by_far);
        ASSERT_EQ(host.files().size(), 1u);
        EXPECT_EQ(host.files()[0].data, "abcdefgh");
        EXPECT_EQ(host.files()[0].result->kind, FileResult::Kind::failed);
    }
}

} // namespace

namespace {

// What sz sent rz, fed to our receiver whole, in pieces and a byte at a
// time: the same files arrive (our answers go nowhere; sz's were the same).
TEST(ZmodemHostile, CapturedSenderStreamsReadAsFiles)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;  // name, bytes written
        std::optional<std::uint64_t> resume_at;
        const char* skip;
    } cases[] = {
        {"two_files", {{"one.bin", 6000}, {"two.txt", 700}}, std::nullopt, nullptr},
        {"crc16_window", {{"one.bin", 6000}}, std::nullopt, nullptr},
        {"skip_first", {{"two.txt", 700}}, std::nullopt, "one.bin"},
        {"resume", {{"one.bin", 6000 - 2048}}, 2048, nullptr},  // rz -r asked from 2048
    };
    for (const Case& c : cases) {
        std::string stream =
            daxi::test::read_file(std::string(DAXI_SOURCE_ROOT) + "/tests/transfer/zmodem/" + c.name + ".sender");
        ASSERT_FALSE(stream.empty());
        for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(333)}) {
            MemoryReceiveHost host;
            host.answer = [&](const FileInfo& info) {
                Acceptance a;
                if (c.skip && info.name == c.skip)
                    a.kind = Acceptance::Kind::skip;
                if (c.resume_at)
                    a.offset = *c.resume_at;
                return a;
            };
            auto engine = make_zmodem_receiver({}, host);
            engine->start({});
            std::size_t at = 0;
            while (at < stream.size() && !engine->finished()) {
                std::size_t n = piece == 0 ? stream.size() - at : std::min(piece, stream.size() - at);
                at += engine->feed({reinterpret_cast<const unsigned char*>(stream.data()) + at, n}, {});
                while (!engine->output({}).empty())
                    engine->wrote(engine->output({}).size());
            }
            std::string what = std::string(c.name) + ", pieces of " + std::to_string(piece);
            EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << what << ": " << engine->outcome().reason;
            EXPECT_EQ(at, stream.size()) << what;
            ASSERT_EQ(host.files().size(), c.files.size()) << what;
            for (std::size_t i = 0; i < c.files.size(); ++i) {
                EXPECT_EQ(host.files()[i].info.name, c.files[i].first) << what;
                EXPECT_EQ(host.files()[i].data.size(), c.files[i].second) << what;
                ASSERT_TRUE(host.files()[i].result) << what;
                EXPECT_EQ(host.files()[i].result->kind, FileResult::Kind::complete) << what;
            }
        }
    }
}

// A sender's attention string goes before every ZRPOS and ZSKIP.
TEST(ZmodemHostile, TheAttentionStringInterruptsTheSender)
{
    MemoryReceiveHost host;
    auto engine = make_zmodem_receiver({}, host);
    int step = 0;
    ScriptedSender peer([&](const z::Event& e) -> std::string {
        if (is(e, z::Type::rinit) && step == 0) {
            ++step;
            return binary(z::Header::flags(z::Type::sinit, 0), std::string("ATTN\0", 5)) +
                   zfile(std::string("a\0" "100\0", 6));
        }
        if (is(e, z::Type::rpos) && step == 1) {
            ++step;
            std::string data = binary(z::Header::at(z::Type::data, 0), "12345678", z::End::crcg);
            data[data.size() - 2] ^= 1;  // a bad CRC
            return data;
        }
        if (is(e, z::Type::rpos) && step == 2) {
            ++step;
            return std::string(5, '\x18');
        }
        return {};
    });
    auto result = run_scripted(*engine, peer);
    EXPECT_TRUE(result.finished);
    std::size_t second_rpos = result.written.rfind("**\x18" "B09");
    ASSERT_NE(second_rpos, std::string::npos);
    EXPECT_EQ(result.written.substr(second_rpos - 4, 4), "ATTN");
    EXPECT_EQ(result.written.find("ATTN"), second_rpos - 4) << "only before the ZRPOS after an error";
}

// A verified resume the sender never answers: the host is asked again.
TEST(ZmodemHostile, AZcrcNeverAnsweredIsARefusedResume)
{
    MemoryReceiveHost host;
    host.answer = [](const FileInfo&) {
        Acceptance a;
        a.offset = 50;
        a.verify_crc = 0x12345678;
        return a;
    };
    host.answer_refused = [](const FileInfo&) { return Acceptance{}; };
    auto engine = make_zmodem_receiver({}, host);
    bool sent = false;
    ScriptedSender peer([&](const z::Event& e) -> std::string {
        if (is(e, z::Type::rinit) && !sent) {
            sent = true;
            return zfile(std::string("r\0" "3\0", 5), 3);
        }
        if (is(e, z::Type::rpos) && e.header.position() == 0)
            return binary(z::Header::at(z::Type::data, 0), "abc", z::End::crce) + binary(z::Header::at(z::Type::eof, 3));
        if (is(e, z::Type::rinit))
            return hex(z::Header::at(z::Type::fin, 0));
        if (is(e, z::Type::fin))
            return "OO";
        return {};
    });
    auto result = run_scripted(*engine, peer);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(host.refused_resumes(), 1u);
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_EQ(host.files()[0].data, "abc");
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete);
}

} // namespace

namespace {

// A receiver whose ZRPOS was lost and that ignores a ZEOF it cannot take:
// the sender's wait for the end's answer runs out, it sends data from what
// was last acknowledged, and the receiver says where it is.
TEST(ZmodemHostile, ALostZrposIsFoundWhenTheEndGoesUnanswered)
{
    std::string data = every_byte(40000, 3);
    MemorySendHost host({file("lost", data)});
    auto engine = make_zmodem_sender({}, host);
    std::uint32_t want = 0;
    bool accepting = false, lost = false;
    std::string got;
    Scripted peer([&](const z::Event& e, const std::string& bytes, Time) -> std::string {
        if (is(e, z::Type::rqinit))
            return rinit;
        if (e.kind == z::Event::Kind::data && !accepting && want == 0 && e.end == z::End::crcw && got.empty()) {
            accepting = false;
            return hex(z::Header::at(z::Type::rpos, 0));  // the ZFILE
        }
        if (is(e, z::Type::data)) {
            accepting = e.header.position() == want;
            return accepting ? std::string() : hex(z::Header::at(z::Type::rpos, want));
        }
        if (e.kind == z::Event::Kind::data && accepting) {
            got += bytes;
            want += std::uint32_t(bytes.size());
            if (want >= 5000 && !lost) {
                lost = true;  // garbled here; the ZRPOS it sent never arrived
                accepting = false;
                return {};
            }
            bool answer = e.end == z::End::crcw || e.end == z::End::crcq;
            return answer ? hex(z::Header::at(z::Type::ack, want)) : std::string();
        }
        if (is(e, z::Type::eof))
            return accepting && e.header.position() == want ? rinit : std::string();
        if (is(e, z::Type::fin))
            return hex(z::Header::at(z::Type::fin, 0));
        return {};
    });
    auto result = run_scripted(*engine, peer);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
    EXPECT_TRUE(got == data);
    EXPECT_LE(result.elapsed, std::chrono::seconds(15));
    ASSERT_EQ(host.results().size(), 1u);
    EXPECT_EQ(host.results()[0].kind, FileResult::Kind::complete);
}

} // namespace
