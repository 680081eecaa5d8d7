// A transfer in phases: check the request, prepare the files and the line,
// run the engine on the line, report.
#include "transfer_job.hh"

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

#include "command_line.hh"
#include "display_text.hh"
#include "engine.hh"
#include "engine_driver.hh"
#include "inherited_line.hh"
#include "line_speed.hh"
#include "loopback_far_side.hh"
#include "loopback_line.hh"
#include "lrzsz_process.hh"
#include "open_line.hh"
#include "port_name.hh"
#include "program_message.hh"
#include "progress_display.hh"
#include "progress_format.hh"
#include "receive_host.hh"
#include "send_host.hh"
#include "send_names.hh"
#include "signal_pipe.hh"
#include "fd_io.hh"
#include "talk_command.hh"
#include "transfer_files.hh"
#include "transfer_keys.hh"
#include "transfer_log.hh"
#include "transfer_report.hh"

namespace daxi::transfer {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using line::process_environment;

constexpr double default_idle_seconds = 30;
// At low speeds the kernel's output queue alone takes seconds to leave.
constexpr double line_queue_bytes = 4096;
constexpr auto far_side_grace = std::chrono::seconds(3);
constexpr double rate_window_seconds = 5;
constexpr const char* keys_hint = "Ctrl+C cancels, Alt+F skips the file";

std::optional<double> idle_seconds(std::string& problem)
{
    auto text = process_environment("DAXI_IDLE_SECONDS");
    if (!text || text->empty())
        return default_idle_seconds;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    if (*end != '\0' || !(value > 0) || !std::isfinite(value) || value > 86400) {
        problem = "DAXI_IDLE_SECONDS=" + *text + ": expected a number of seconds, for example 30";
        return std::nullopt;
    }
    return value;
}

std::string timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

protocol::Protocol engine_protocol(const Request& request)
{
    switch (protocol_of(request.command)) {
    case Protocol::xmodem:
        return protocol::Protocol::xmodem;
    case Protocol::ymodem:
        return request.streaming ? protocol::Protocol::ymodem_g : protocol::Protocol::ymodem;
    case Protocol::zmodem:
        break;
    }
    return protocol::Protocol::zmodem;
}

// The rate over the last few seconds, from the bytes counted at each tick.
class RateWindow {
public:
    double add(Clock::time_point now, std::uint64_t bytes)
    {
        m_samples.push_back({now, bytes});
        while (m_samples.size() > 2
               && std::chrono::duration<double>(now - m_samples.front().when).count() > rate_window_seconds)
            m_samples.pop_front();
        double seconds = std::chrono::duration<double>(now - m_samples.front().when).count();
        return seconds > 0.2 ? double(bytes - m_samples.front().bytes) / seconds : 0;
    }

private:
    struct Sample {
        Clock::time_point when;
        std::uint64_t bytes;
    };
    std::deque<Sample> m_samples;
};

// The loopback's folders: the far side receives into inbox, sends from outbox.
struct LoopbackFolders {
    std::string inbox, outbox, inbox_name;
    std::vector<std::string> outbox_files;
    bool far_resumes = true;
};

class TransferJob {
public:
    explicit TransferJob(std::string program, line::Line* borrowed = nullptr, TerminalMode* mode = nullptr)
        : m_program(std::move(program)), m_borrowed(borrowed), m_mode(mode)
    {
    }
    int run(const std::vector<std::string>& words);
    // Whether a SIGTERM or SIGHUP came while the transfer ran.
    bool stopped();
    const std::string& after() const { return m_drive.after; }

private:
    bool check(const std::vector<std::string>& words);
    bool check_files();
    bool check_uploads();
    bool open_log();
    bool prepare_loopback();
    bool open_the_line();
    bool prepare_receiving();
    void begin_display();
    bool start_far_side();
    bool make_engine();
    void run_engine();
    std::string handed_start_request() const;
    void end_far_side();
    void settle();
    int report();
    Progress progress();
    bool fail(const std::string& message);
    // The speed the line runs at, when the line has one to set.
    std::optional<unsigned long> line_speed() const
    {
        bool has_speed = !m_port.loopback
                         && (!m_port.network || m_port.network->kind == line::NetworkKind::rfc2217);
        return has_speed ? m_request.speed : std::nullopt;
    }

    std::string m_program;
    Request m_request;
    bool m_upload = false;
    double m_idle_limit = default_idle_seconds;
    std::optional<std::uintmax_t> m_max_bytes;
    line::PortTarget m_port;
    std::string m_folder;       // downloads: where files arrive
    std::string m_xmodem_name;  // rx: the one file's name in folder, when given
    LoopbackFolders m_loop;
    std::vector<std::string> m_send_notes;  // files a folder or pattern gave that are not sent
    std::optional<TransferLog> m_log;
    line::Line* m_borrowed = nullptr;  // a line the caller holds open
    TerminalMode* m_mode = nullptr;    // the terminal mode the caller holds
    std::unique_ptr<line::Line> m_line;
    std::string m_line_note;
    std::unique_ptr<FolderReceiver> m_receiver;
    std::unique_ptr<ListSender> m_sender;
    std::unique_ptr<ProgressDisplay> m_display;
    std::unique_ptr<TransferKeys> m_keys;  // before the signals: theirs are the handlers in force
    std::optional<SignalPipe> m_signals;
    std::optional<LrzszProcess> m_far;
    std::unique_ptr<LoopbackLine> m_loopback_line;
    std::unique_ptr<protocol::Engine> m_engine;
    DriveResult m_drive;
    Clock::time_point m_started;
    double m_seconds = 0;
    bool m_had_line = false;
    bool m_stopped = false;
    RateWindow m_rate;
    double m_idle_bound = default_idle_seconds;  // with the time the line's queue takes
    std::uint64_t m_last_total = 0;
    Clock::time_point m_last_progress;
    bool m_idle_at_end = false;
    std::string m_far_said;  // the loopback's far side's last line, when it failed  // it ended with nothing moving for the idle bound
};

bool TransferJob::fail(const std::string& message)
{
    // The message may hold a name or a setting as it was given.
    print_program_message(m_program, message);
    return false;
}

int TransferJob::run(const std::vector<std::string>& words)
{
    if (!check(words) || !check_files() || !open_log() || !prepare_loopback() || !open_the_line()
        || !prepare_receiving())
        return 1;
    begin_display();
    if (!start_far_side() || !make_engine())
        return 1;
    run_engine();
    m_stopped = m_drive.stop_signal;
    end_far_side();
    settle();
    return report();
}

bool TransferJob::stopped()
{
    // One that came after the transfer ended is still in the pipe.
    if (m_signals)
        for (int sig : m_signals->take())
            m_stopped = m_stopped || sig == SIGTERM || sig == SIGHUP;
    return m_stopped;
}

// Everything that can be checked is checked before the line is touched.
bool TransferJob::check(const std::vector<std::string>& words)
{
    auto parsed = parse_with_defaults(words);
    if (auto* error = std::get_if<ParseError>(&parsed))
        return fail(error->message);
    m_request = std::get<Request>(parsed);
    m_upload = is_upload(m_request.command);

    std::string problem;
    auto idle = idle_seconds(problem);
    if (!idle)
        return fail(problem);
    m_idle_limit = *idle;

    auto resolved = line::resolve_port(m_request.port, process_environment);
    if (auto* error = std::get_if<line::PortError>(&resolved))
        return fail(error->message);
    m_port = std::get<line::PortTarget>(resolved);
    // Under `t` over the loopback, the line handed down is its far shell.
    if (m_port.loopback && (m_borrowed || line::handed_down(m_port, process_environment, m_line_note)))
        m_port.loopback = false;

    // A network line's speed, when it has one, is the server's to take; the
    // loopback's is a pace, at the speeds a line can have.
    if (m_request.speed && !m_port.network && !line::speed_constant(*m_request.speed))
        return fail("speed " + std::to_string(*m_request.speed) + ": not a speed this system can set (it can: "
                    + line::settable_speeds() + ")");
    return true;
}

bool TransferJob::check_uploads()
{
    std::string problem;
    auto list = expand_send_names(m_request, process_environment, problem);
    if (!list)
        return fail(problem);
    if (m_max_bytes && !keep_within(*list, *m_max_bytes, problem))
        return fail(problem);
    m_request.paths = std::move(list->paths);
    m_send_notes = std::move(list->notes);
    return true;
}

bool TransferJob::check_files()
{
    std::string problem;
    m_max_bytes = byte_limit(process_environment, problem);
    if (!problem.empty())
        return fail(problem);
    if (m_upload)
        return check_uploads();
    m_folder = m_request.paths.empty() ? "." : m_request.paths.front();
    if (m_request.command == Command::rx && !fs::is_directory(m_folder)) {
        std::string target = m_folder;
        if (fs::exists(fs::symlink_status(target)))
            return fail(target + " already exists; not overwritten");
        fs::path parent = fs::path(target).parent_path();
        m_folder = parent.empty() ? "." : parent.string();
        m_xmodem_name = base_name(target);
    }
    if (auto why = download_folder_problem(m_folder))
        return fail(*why);
    return true;
}

bool TransferJob::open_log()
{
    auto path = process_environment("DSZLOG");
    if (!path || path->empty())
        return true;
    std::string problem;
    m_log = TransferLog::open(*path, problem);
    return m_log ? true : fail(problem);
}

bool TransferJob::prepare_loopback()
{
    if (!m_port.loopback)
        return true;
    std::string loop_dir = process_environment("DAXI_LOOP_DIR").value_or("remote");
    if (loop_dir.empty())
        loop_dir = "remote";
    m_loop.inbox = join_path(loop_dir, "inbox");
    m_loop.outbox = join_path(loop_dir, "outbox");
    std::error_code error;
    fs::create_directories(m_loop.inbox, error);
    if (!error)
        fs::create_directories(m_loop.outbox, error);
    if (error)
        return fail("cannot make the loopback folders in " + loop_dir + ": " + error.message());
    const std::string& inbox = m_loop.inbox;
    if (m_upload) {
        // The far side's YMODEM receiver skips a file it has, then dies: say so first.
        for (const auto& path : m_request.paths)
            if (m_request.command == Command::sb && fs::exists(fs::symlink_status(join_path(inbox, base_name(path)))))
                return fail("not sent: " + inbox + " already has " + base_name(path) + "; not overwritten");
        // The far receiver resumes by the length it holds and, over a longer
        // file, writes ours over its start: that one it must skip instead.
        if (m_request.command == Command::sz && m_request.resume)
            for (const auto& path : m_request.paths) {
                std::error_code here_error, there_error;
                auto here = fs::file_size(path, here_error);
                auto there = fs::file_size(join_path(inbox, base_name(path)), there_error);
                if (!here_error && !there_error && there > here)
                    m_loop.far_resumes = false;
            }
        m_loop.inbox_name = base_name(m_request.paths.front());
        if (m_request.command == Command::sx && fs::exists(fs::symlink_status(join_path(inbox, m_loop.inbox_name))))
            m_loop.inbox_name = create_fresh_file(inbox, m_loop.inbox_name);
    } else {
        m_loop.outbox_files = folder_files(m_loop.outbox);
        if (m_loop.outbox_files.empty())
            return fail("nothing to send: the loopback folder " + m_loop.outbox + " is empty");
    }
    m_port.label = m_upload ? "loop (" + inbox + ")" : "loop (" + m_loop.outbox + ")";
    return true;
}

bool TransferJob::open_the_line()
{
    if (m_port.loopback)
        return true;
    if (m_borrowed) {
        m_had_line = true;
        return true;
    }
    line::LineSettings settings{m_request.speed, m_request.handshake, m_request.ignore_carrier};
    std::string problem;
    m_line = line::open_line(m_port, settings, problem, m_line_note);
    if (!m_line) {
        if (!m_line_note.empty())
            fail(m_line_note);
        return fail(problem);
    }
    m_had_line = true;
    return true;
}

bool TransferJob::prepare_receiving()
{
    if (m_upload) {
        m_sender = std::make_unique<ListSender>(m_request.paths);
        return true;
    }
    std::string problem;
    ReceiveRules rules;
    rules.protocol = protocol_of(m_request.command);
    rules.resume = m_request.resume;
    rules.verify = m_request.verify;
    rules.max_bytes = m_max_bytes;
    m_receiver = FolderReceiver::open(m_folder, rules, problem);
    if (!m_receiver)
        return fail(problem);
    if (m_request.command == Command::rx) {
        bool named = !m_xmodem_name.empty();
        m_xmodem_name = m_receiver->reserve(named ? m_xmodem_name : "xmodem-" + timestamp() + ".bin", !named, problem);
        if (m_xmodem_name.empty())
            return fail(problem);
    }
    return true;
}

void TransferJob::begin_display()
{
    m_display = m_program == "gsz" ? make_panel_display(1) : make_line_display(1);
    std::string title = std::string(protocol_word(engine_protocol(m_request))) + (m_upload ? " send" : " receive");
    std::string speed_text = m_request.speed && (line_speed() || m_port.loopback)
                                 ? std::to_string(*m_request.speed) + " bps" : "";
    m_display->begin({title, m_port.label, speed_text});
    if (!m_line_note.empty())
        m_display->note(m_line_note);
    if (m_request.handshake == Handshake::rts_cts_and_xon)
        m_display->note("handshake both: RTS/CTS only; XON/XOFF would stop on the ^S and ^Q bytes in binary data");
    for (const auto& note : m_send_notes)
        m_display->note(note);
    if (m_request.command == Command::rx)
        m_display->note("XMODEM carries no name: receiving into " + join_path(m_folder, m_xmodem_name));
}

bool TransferJob::start_far_side()
{
    m_keys = m_mode ? std::make_unique<TransferKeys>(0, *m_mode) : std::make_unique<TransferKeys>(0);
    m_signals.emplace();
    if (!m_signals->valid()) {
        m_display->finish("Transfer failed: " + m_signals->problem());
        return false;
    }
    if (m_keys->fd() >= 0)
        m_display->note(keys_hint);
    if (!m_port.loopback)
        return true;
    FarCommand far = loopback_far_command(m_request, m_loop.inbox, m_loop.inbox_name, m_loop.outbox,
                                          m_loop.outbox_files, m_loop.far_resumes);
    std::string problem;
    if (auto started = LrzszProcess::start(far.argv, far.folder, problem))
        m_far.emplace(std::move(*started));
    if (!m_far) {
        m_display->finish("Transfer failed: " + problem);
        return false;
    }
    m_loopback_line = std::make_unique<LoopbackLine>(m_far->line_fd(), m_port.label);
    return true;
}

bool TransferJob::make_engine()
{
    protocol::Bounds bounds;
    double idle = m_idle_limit;
    if ((m_line || m_borrowed) && line_speed())
        idle += line_queue_bytes * 10 / double(*line_speed());
    bounds.idle = std::chrono::milliseconds(long(idle * 1000));
    m_idle_bound = idle;
    if (m_upload) {
        protocol::SenderOptions options;
        options.protocol = engine_protocol(m_request);
        options.block_size = m_request.one_k || options.protocol == protocol::Protocol::ymodem_g
                                     || (options.protocol == protocol::Protocol::ymodem && m_request.one_k)
                                 ? 1024 : 128;
        // The loopback's receiver takes a resume asked for even over a longer file.
        options.ask_resume = m_request.resume && m_loop.far_resumes;
        options.bounds = bounds;
        m_engine = protocol::make_sender(options, *m_sender);
    } else {
        protocol::ReceiverOptions options;
        options.protocol = engine_protocol(m_request);
        options.bounds = bounds;
        m_engine = protocol::make_receiver(options, *m_receiver);
    }
    if (!m_engine) {
        m_display->finish("Transfer failed: no engine for " + std::string(protocol_word(engine_protocol(m_request))));
        return false;
    }
    return true;
}

Progress TransferJob::progress()
{
    Progress p;
    const protocol::Counters& counters = m_engine->counters();
    const std::vector<FileRecord>& files = m_upload ? m_sender->files() : m_receiver->files();
    const FileRecord* current = m_upload ? m_sender->current() : m_receiver->current();
    // Between files, and at the end, the last one stays shown.
    const FileRecord* file = current ? current : files.empty() ? nullptr : &files.back();
    if (file) {
        p.file = m_upload ? base_name(file->name) : file->kept_as.empty() ? file->name : file->kept_as;
        if (file->length)
            p.total = static_cast<long long>(*file->length);
        p.done = static_cast<long long>(current ? std::max<std::uint64_t>(counters.file_bytes, m_upload ? 0 : file->bytes)
                                                : file->bytes);
        if (!current && m_upload && file->end == FileRecord::End::complete && file->length)
            p.done = static_cast<long long>(*file->length);
    }
    auto now = Clock::now();
    p.seconds = std::chrono::duration<double>(now - m_started).count();
    if (p.total)
        p.done = std::min(p.done, *p.total);
    p.rate = m_rate.add(now, counters.total_bytes);
    return p;
}

// The receiver's request the parent saw last on a line it handed down:
// a block send starts on it at once instead of waiting for the next one.
std::string TransferJob::handed_start_request() const
{
    constexpr long fresh_seconds = 60;
    if (!m_upload || (m_request.command != Command::sx && m_request.command != Command::sb) || m_port.loopback
        || !line::handed_down(m_port, process_environment))
        return {};
    auto value = process_environment(line::line_start_variable);
    if (!value)
        return {};
    std::istringstream words(*value);
    std::string request;
    long long when = 0;
    if (!(words >> request >> when))
        return {};
    long long age = (long long)std::time(nullptr) - when;
    if (age < 0 || age > fresh_seconds)
        return {};
    if (request == "C" || request == "G")
        return request;
    if (request == "NAK")
        return "\x15";
    return {};
}

void TransferJob::run_engine()
{
    DriveSetup setup;
    setup.line = m_borrowed ? m_borrowed : m_line ? m_line.get() : m_loopback_line.get();
    setup.line_is_device = m_borrowed || m_line;
    setup.signals = &*m_signals;
    setup.keys = m_keys.get();
    if (m_port.loopback && m_request.speed)
        setup.pace = double(*m_request.speed) / 10;
    setup.waiting = handed_start_request();
    setup.tick = [this] {
        auto total = m_engine->counters().total_bytes;
        if (total != m_last_total) {
            m_last_total = total;
            m_last_progress = Clock::now();
        }
        m_display->update(progress());
    };
    setup.note = [this](const std::string& line) { m_display->note(line); };
    auto show_file = [this] { m_display->update(progress()); };
    if (m_sender)
        m_sender->on_file_start(show_file);
    else
        m_receiver->on_file_start(show_file);
    m_started = m_last_progress = Clock::now();
    m_rate.add(m_started, 0);
    m_drive = drive_engine(*m_engine, setup);
    // Progress is seen at the ticks, a tenth of a second apart.
    m_idle_at_end = Clock::now() - m_last_progress >= std::chrono::duration<double>(m_idle_bound - 0.25);
    m_seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
}

// The far side of the loopback ends by itself once the session is over;
// told there is nothing more, it gets a little while to write what it got.
void TransferJob::end_far_side()
{
    if (!m_far)
        return;
    if (!m_engine->finished() || m_drive.at_once)
        m_far->kill();
    ::shutdown(m_far->line_fd(), SHUT_WR);
    auto deadline = Clock::now() + far_side_grace;
    while (!m_far->poll_exit() && Clock::now() < deadline) {
        // Its input ended: it goes as soon as it has written.
        char sink[4096];
        while (::read(m_far->line_fd(), sink, sizeof sink) > 0) {
        }
        ::usleep(10'000);
    }
    m_far->kill();
    m_far->poll_exit();
    // What it said of why it could not go on.
    if (m_far->status() != 0 && m_far->messages_fd() >= 0) {
        std::string said;
        char bytes[4096];
        for (ssize_t n; said.size() < 16384 && (n = ::read(m_far->messages_fd(), bytes, sizeof bytes)) > 0;)
            said.append(bytes, size_t(n));
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
            said.pop_back();
        size_t line_start = said.find_last_of("\r\n");
        m_far_said = said.substr(line_start == std::string::npos ? 0 : line_start + 1);
    }
}

void TransferJob::settle()
{
    if (line::Line* line = m_borrowed ? m_borrowed : m_line.get()) {
        double bound = 2 + (line_speed() ? line_queue_bytes * 10 / double(*line_speed()) : 0);
        if (m_drive.at_once || m_drive.stop_signal)
            line->drain(std::chrono::milliseconds(m_drive.at_once ? 0 : 300));
        else if (!m_drive.hangup)
            line->drain(std::chrono::milliseconds(long(bound * 1000)));
        m_line.reset();  // original settings back; a borrowed line stays as it is
    }
    if (m_receiver)
        m_receiver->finish();
}

int TransferJob::report()
{
    static const std::vector<FileRecord> none;
    RunFacts facts(m_request, m_upload ? m_sender->files() : m_receiver ? m_receiver->files() : none);
    if (m_upload)
        for (size_t i = m_sender->files().size(); i < m_request.paths.size(); ++i)
            facts.not_offered.push_back(m_request.paths[i]);
    facts.used = m_engine->protocol();
    facts.outcome = m_engine->outcome();
    facts.counters = m_engine->counters();
    facts.drive = m_drive;
    if (m_receiver) {
        facts.refusal = m_receiver->refusal();
        facts.disk_full = m_receiver->disk_full();
    }
    facts.loopback = m_port.loopback;
    facts.had_line = m_had_line;
    facts.port_label = m_port.label;
    facts.folder = m_folder;
    facts.seconds = m_seconds;
    if (m_idle_at_end && facts.outcome.kind == protocol::Outcome::Kind::failed)
        facts.idle_seconds = m_idle_bound;
    Verdict verdict = judge_run(facts);
    if (verdict.status != 0 && !m_far_said.empty())
        verdict.summary += "; the far side said: " + m_far_said;
    m_display->finish(verdict.summary);
    if (m_log) {
        std::string problem;
        for (const auto& entry : run_log_entries(facts, verdict.status == 0, m_request.speed.value_or(0)))
            if (!m_log->append(entry, problem)) {
                fail(problem);
                break;
            }
    }
    return verdict.status;
}

// `t`: its receives are transfers over its line, in this process, into
// the folder DSZ's go to (the current one, or DIRRX).
int talk_over_the_line(const std::string& program, const Request& request)
{
    talk::TalkRequest talk;
    talk.program = program;
    talk.port = request.port;
    talk.speed = request.speed;
    talk.handshake = request.handshake;
    talk.ignore_carrier = request.ignore_carrier;
    talk.talk_once = request.talk_once;
    talk.local_echo = request.local_echo;
    talk.echo_newline = request.echo_newline;
    talk.drop_dtr = request.drop_dtr;
    auto named = process_environment("DIRRX");
    const std::string folder = named && !named->empty() ? *named : std::string(".");
    talk.folder_problem = download_folder_problem(folder);
    return talk::run_talk(talk, [&](const char* command, line::Line& line, TerminalMode& mode) {
        LineTransferOutcome outcome = run_transfer_on(program, {"port", request.port, command, folder}, line, mode);
        // What the far side wrote after the transfer (its prompt) is shown.
        if (!outcome.after.empty())
            write_all(STDOUT_FILENO, outcome.after);
        return outcome.status;
    });
}

} // namespace

TransferOutcome run_transfer(const std::string& program, const std::vector<std::string>& words)
{
    auto parsed = parse_with_defaults(words);
    if (auto* request = std::get_if<Request>(&parsed); request && request->command == Command::t)
        return {talk_over_the_line(program, *request), false};
    TransferJob job(program);
    int status = job.run(words);
    return {status, job.stopped()};
}

LineTransferOutcome run_transfer_on(const std::string& program, const std::vector<std::string>& words,
                                    line::Line& line, TerminalMode& mode)
{
    LineTransferOutcome outcome;
    bool stopped = false;
    {
        TransferJob job(program, &line, &mode);
        outcome.status = job.run(words);
        outcome.after = job.after();
        stopped = job.stopped();
    }
    // The transfer's own handlers took the request to stop: with them gone,
    // it goes to the caller's.
    if (stopped)
        ::raise(SIGTERM);
    return outcome;
}

} // namespace daxi::transfer
