// A transfer in phases: check the request, prepare the folders and the
// line, start lrzsz, relay, settle what arrived and judge it, report.
#include "transfer_job.hh"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include <unistd.h>

#include "command_line.hh"
#include "display_text.hh"
#include "line_speed.hh"
#include "loopback_line.hh"
#include "lrzsz_mapping.hh"
#include "lrzsz_messages.hh"
#include "lrzsz_process.hh"
#include "inherited_line.hh"
#include "open_line.hh"
#include "port_name.hh"
#include "program_message.hh"
#include "progress_display.hh"
#include "progress_format.hh"
#include "receive_folder.hh"
#include "sender_names.hh"
#include "relay.hh"
#include "send_names.hh"
#include "signal_pipe.hh"
#include "talk_command.hh"
#include "transfer_files.hh"
#include "transfer_keys.hh"
#include "transfer_log.hh"
#include "transfer_summary.hh"
#include "ymodem_watch.hh"
#include "zmodem_sender_watch.hh"
#include "zmodem_watch.hh"

namespace daxi::transfer {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using line::process_environment;

constexpr double default_idle_seconds = 30;
// At low speeds the kernel's output queue alone takes seconds to leave.
constexpr double line_queue_bytes = 4096;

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

// lrzsz's sender names a file it skips as its command line gave it: a
// line break in one is then part of the name.
void expect_names(const LrzszPlan& plan, LrzszMessages& messages)
{
    for (const auto& word : plan.argv)
        messages.expect_name(word);
}

// The loopback's folders: the remote receives into inbox, sends from outbox.
struct LoopbackFolders {
    std::string inbox, outbox, inbox_name;
    std::vector<std::string> outbox_files;
};

class TransferJob {
public:
    explicit TransferJob(std::string program) : m_program(std::move(program)) {}
    int run(const std::vector<std::string>& words);
    // Whether a SIGTERM or SIGHUP came while the transfer ran.
    bool stopped();

private:
    bool check(const std::vector<std::string>& words);
    bool check_files();
    bool check_uploads();
    bool open_log();
    void write_log(const TransferFacts& facts, bool succeeded);
    bool prepare_loopback();
    bool open_the_line();
    bool prepare_receiving();
    void begin_display();
    bool start_processes();
    RelayResult relay();
    Progress progress_of(const RelayCounts& counts);
    void tell_new_resumes();
    RelayHooks relay_hooks();
    void settle(const RelayResult& result);
    int report(const RelayResult& result);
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
    Protocol m_protocol = Protocol::zmodem;
    double m_idle_limit = default_idle_seconds;
    line::PortTarget m_port;
    std::string m_folder;       // downloads: where files arrive
    std::string m_xmodem_name;  // rx: the one file's name in folder, when given
    LoopbackFolders m_loop;
    std::vector<std::string> m_send_notes;  // files a folder or pattern gave that are not sent
    std::optional<TransferLog> m_log;
    std::unique_ptr<line::Line> m_line;
    std::string m_line_note;
    std::unique_ptr<ReceiveFolder> m_receiving;
    FolderSnapshot m_before, m_after;
    std::map<std::string, std::string> m_renamed;
    std::unique_ptr<ProgressDisplay> m_display;
    std::unique_ptr<TransferKeys> m_keys;  // before the signals: theirs are the handlers in force
    std::optional<SignalPipe> m_signals;  // caught from the start of lrzsz on
    LrzszPlan m_plan;
    std::optional<LrzszProcess> m_local, m_remote;
    std::unique_ptr<LoopbackLine> m_loopback_line;
    std::map<std::string, std::uintmax_t> m_upload_sizes;
    std::uintmax_t m_upload_total = 0;
    std::string m_default_file;
    LrzszMessages m_messages, m_remote_messages;
    ZmodemWatch m_watch;
    ZmodemSenderWatch m_sender;
    size_t m_starts_told = 0;   // of m_watch's file starts
    YmodemWatch m_blocks;
    bool m_over_and_out = false;
    std::optional<NameGuard> m_names;  // downloads
    bool m_disk_full = false;
    Clock::time_point m_started;
    double m_seconds = 0;
    bool m_had_line = false;
    RelayCounts m_counts;
    bool m_stopped = false;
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
    if (!start_processes())
        return 1;
    RelayResult result = relay();
    m_stopped = result.stop_signal;
    settle(result);
    return report(result);
}

bool TransferJob::stopped()
{
    // One that came after the relay ended is still in the pipe.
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
    m_protocol = protocol_of(m_request.command);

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
    if (m_port.loopback && line::handed_down(m_port, process_environment, m_line_note))
        m_port.loopback = false;

    // A network line's speed, when it has one, is the server's to take.
    if (m_request.speed && !m_port.network && !line::speed_constant(*m_request.speed))
        return fail("speed " + std::to_string(*m_request.speed) + ": not a speed this system can set (it can: "
                    + line::settable_speeds() + ")");
    return true;
}

bool TransferJob::check_uploads()
{
    std::string problem;
    auto limit = byte_limit(process_environment, problem);
    if (!problem.empty())
        return fail(problem);
    auto list = expand_send_names(m_request, process_environment, problem);
    if (!list)
        return fail(problem);
    if (limit && !keep_within(*list, *limit, problem))
        return fail(problem);
    m_request.paths = std::move(list->paths);
    m_send_notes = std::move(list->notes);
    return true;
}

bool TransferJob::check_files()
{
    if (m_upload)
        return check_uploads();
    if (auto limit = process_environment("MAXBYTES"); limit && !limit->empty())
        return fail("MAXBYTES=" + *limit + ": lrzsz cannot refuse a file by its size, so nothing is received while "
                    "MAXBYTES is set");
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

void TransferJob::write_log(const TransferFacts& facts, bool succeeded)
{
    if (!m_log)
        return;
    LogContext context;
    context.bps = m_request.speed.value_or(0);
    if (m_protocol == Protocol::zmodem)
        context.block = static_cast<unsigned long>(m_sender.longest_subpacket());
    else if (m_upload)
        context.block = m_request.one_k ? 1024 : 128;
    else
        context.block = static_cast<unsigned long>(m_blocks.longest_block());
    context.sender_position = m_sender.position();
    std::string problem;
    for (const auto& entry : log_entries(facts, succeeded, context))
        if (!m_log->append(entry, problem)) {
            fail(problem);
            break;
        }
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
        // lrzsz's YMODEM receiver skips a file it has, then dies: say so first.
        for (const auto& path : m_request.paths)
            if (m_request.command == Command::sb && fs::exists(fs::symlink_status(join_path(inbox, base_name(path)))))
                return fail("not sent: " + inbox + " already has " + base_name(path) + "; not overwritten");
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
    if (m_upload)
        return true;
    std::string problem;
    // lrzsz's YMODEM receiver crashes on a name it has: only ZMODEM,
    // which can resume, is shown what the folder holds.
    m_receiving = ReceiveFolder::open(m_folder, m_request.command == Command::rz, problem);
    if (!m_receiving)
        return fail(problem);
    if (m_request.command == Command::rx) {
        bool named = !m_xmodem_name.empty();
        std::string wanted = m_xmodem_name;
        m_xmodem_name = m_receiving->reserve(named ? wanted : "xmodem-" + timestamp() + ".bin", !named);
        if (m_xmodem_name.empty() && named && fs::exists(fs::symlink_status(join_path(m_folder, wanted))))
            return fail(join_path(m_folder, wanted) + " already exists; not overwritten");
        if (m_xmodem_name.empty())
            return fail("cannot make a new file in " + m_folder);
    }
    m_before = snapshot_tree(m_receiving->path());
    return true;
}

void TransferJob::begin_display()
{
    m_display = m_program == "gsz" ? make_panel_display(1) : make_line_display(1);
    std::string title = std::string(protocol_name(m_protocol)) + (m_upload ? " send" : " receive");
    std::string speed_text = line_speed() ? std::to_string(*line_speed()) + " bps" : "";
    m_display->begin({title, m_port.label, speed_text});
    if (!m_line_note.empty())
        m_display->note(m_line_note);
    for (const auto& note : mapping_notes(m_request))
        m_display->note(note);
    for (const auto& note : m_send_notes)
        m_display->note(note);
    if (m_request.command == Command::rx)
        m_display->note("XMODEM carries no name: receiving into " + join_path(m_folder, m_xmodem_name));
    if (m_receiving && !m_receiving->taken_over().empty())
        m_display->note("kept from an earlier run that was stopped: " + joined_names(m_receiving->taken_over()));
    if (m_receiving && !m_receiving->hidden().empty()) {
        m_display->note(plural_files(m_receiving->hidden().size()) + " of " + m_folder
                        + " cannot be shown to lrzsz (" + m_receiving->hidden().front()
                        + "): one sent again is kept under a fresh name, not resumed");
    }
}

bool TransferJob::start_processes()
{
    m_keys = std::make_unique<TransferKeys>(0);
    m_signals.emplace();
    if (!m_signals->valid()) {
        m_display->finish("Transfer failed: " + m_signals->problem());
        return false;
    }
    // ZMODEM progress is read off the line, so lrzsz need not write a line
    // per block for it.
    m_plan = local_plan(m_request, m_folder, m_xmodem_name, !::isatty(1) || m_protocol == Protocol::zmodem);
    if (m_receiving) {
        m_plan.folder = m_receiving->path();
        m_plan.folder_fd = m_receiving->fd();
    }
    std::string problem;
    if (auto started = LrzszProcess::start(m_plan.argv, m_plan.folder, problem, m_plan.folder_fd))
        m_local.emplace(std::move(*started));
    if (!m_local) {
        m_display->finish("Transfer failed: " + problem);
        return false;
    }
    expect_names(m_plan, m_messages);
    if (m_port.loopback) {
        LrzszPlan other = remote_plan(m_request, m_loop.inbox, m_loop.inbox_name, m_loop.outbox, m_loop.outbox_files);
        if (auto started = LrzszProcess::start(other.argv, other.folder, problem))
            m_remote.emplace(std::move(*started));
        if (!m_remote) {
            m_display->finish("Transfer failed: " + problem);
            return false;
        }
        expect_names(other, m_remote_messages);
        m_loopback_line = std::make_unique<LoopbackLine>(m_remote->line_fd(), m_port.label);
    }
    for (const auto& path : m_request.paths) {
        if (!m_upload)
            break;
        auto size = file_size(path).value_or(0);
        m_upload_sizes[base_name(path)] = size;
        m_upload_total += size;
    }
    m_default_file = m_upload ? base_name(m_request.paths.front()) : m_xmodem_name;
    return true;
}

Progress TransferJob::progress_of(const RelayCounts& counts)
{
    const LrzszReport& report = m_messages.report();
    Progress p;
    p.file = report.file.empty() ? m_default_file : report.file;
    p.seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    unsigned long long moved = m_upload ? counts.to_line : counts.from_line;
    p.rate = p.seconds > 0 ? double(moved) / p.seconds : 0;
    p.total = report.total;
    if (!p.total && m_upload) {
        auto size = m_upload_sizes.find(base_name(p.file));
        if (size != m_upload_sizes.end())
            p.total = static_cast<long long>(size->second);
    }
    p.done = report.position >= 0 ? report.position : static_cast<long long>(moved);
    // A download's line bytes hold the protocol's own: its count comes
    // from the blocks, or from lrzsz at the end of the file.
    if (!m_upload && m_protocol != Protocol::zmodem) {
        p.done = std::max(0LL, report.position);
        if (!m_blocks.files().empty()) {
            const auto& file = m_blocks.files().back();
            if (!file.name.empty())
                p.file = base_name(file.name);
            p.total = file.size;
            p.done = std::max(p.done, m_blocks.position());
        }
    }
    if (!m_sender.files().empty()) {
        const auto& file = m_sender.files().back();
        p.file = base_name(file.name);
        p.total = file.size;
        p.done = std::max(0LL, m_sender.position());
    }
    if (p.total)
        p.done = std::min(p.done, *p.total);
    return p;
}

// lrzsz's -r, which -rr becomes, takes the receiver's part as it is; that
// is said of each file where it happens, as it happens.
void TransferJob::tell_new_resumes()
{
    const auto& starts = m_watch.file_starts();
    for (; m_starts_told < starts.size(); ++m_starts_told) {
        const long long start = starts[m_starts_told];
        if (!m_request.verify || start <= 0)
            continue;
        const auto& offered = m_sender.files();
        std::string name = m_starts_told < offered.size() ? base_name(offered[m_starts_told].name) : m_default_file;
        m_display->note("-rr: lrzsz resumed " + name + " at byte " + std::to_string(start)
                        + " without checking the part already there");
    }
}

RelayHooks TransferJob::relay_hooks()
{
    RelayHooks hooks;
    hooks.local_messages = [this](std::string_view bytes) { m_messages.feed(bytes); };
    hooks.remote_messages = [this](std::string_view bytes) { m_remote_messages.feed(bytes); };
    if (m_protocol == Protocol::zmodem) {
        std::function<void(std::string_view)> receiver_bytes = [this](std::string_view bytes) { m_watch.feed(bytes); };
        std::function<void(std::string_view)> sender_bytes = [this](std::string_view bytes) { m_sender.feed(bytes); };
        hooks.to_line = m_upload ? sender_bytes : receiver_bytes;
        hooks.from_line = m_upload ? receiver_bytes : sender_bytes;
    } else if (!m_upload) {
        hooks.from_line = [this](std::string_view bytes) {
            size_t known = m_blocks.files().size();
            m_blocks.feed(bytes);
            for (size_t i = known; i < m_blocks.files().size(); ++i)
                m_messages.expect_name(m_blocks.files()[i].name);
        };
    }
    if (m_receiving) {
        // A name refused stops lrzsz before the rest of its header reaches it.
        m_names.emplace(m_protocol, m_sender, m_blocks);
        hooks.from_line = [this, watching = hooks.from_line](std::string_view bytes) {
            if (watching)
                watching(bytes);
            if (m_names->check())
                m_local->terminate();
        };
        // Before lrzsz's answer to a file's header goes out, that file is kept.
        hooks.to_line = [this, watching = hooks.to_line](std::string_view bytes) {
            m_receiving->keep_new_files();
            if (watching)
                watching(bytes);
        };
    }
    hooks.tick = [this](const RelayCounts& counts) {
        tell_new_resumes();
        m_display->update(progress_of(counts));
    };
    hooks.note = [this](const std::string& line) { m_display->note(line); };
    if (m_upload && m_protocol == Protocol::zmodem) {
        hooks.sent_data = [this] { return m_sender.new_data(); };
    } else if (m_upload) {
        hooks.to_line = [this](std::string_view bytes) { m_blocks.feed(bytes); };
        hooks.sent_data = [this] { return m_blocks.blocks(); };
    } else if (m_protocol == Protocol::zmodem) {
        // A far-side lrzsz on a pty can lose its last bytes, the "OO" after
        // the session's ZFIN, when it flushes the line at its exit; our rz
        // would wait 30 s for them. Once both ends have said ZFIN there is
        // nothing more to come: our rz is given them.
        hooks.stand_in = [this]() -> std::string {
            if (m_over_and_out || !m_sender.ended() || !m_watch.ended())
                return {};
            m_over_and_out = true;
            return "OO";
        };
    }
    return hooks;
}

RelayResult TransferJob::relay()
{
    RelayEndpoints ends;
    ends.local = &*m_local;
    ends.line = m_line ? m_line.get() : m_loopback_line.get();
    ends.line_is_device = bool(m_line);
    ends.remote = m_remote ? &*m_remote : nullptr;
    ends.keys = m_keys.get();
    if (m_line && line_speed())
        m_idle_limit += line_queue_bytes * 10 / double(*line_speed());
    m_started = Clock::now();
    Relay relay(ends, *m_signals, std::chrono::milliseconds(long(m_idle_limit * 1000)), relay_hooks());
    RelayResult result = relay.run();
    m_seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    m_counts = relay.counts();
    m_messages.finish();
    m_remote_messages.finish();
    return result;
}

void TransferJob::settle(const RelayResult& result)
{
    if (m_line) {
        double bound = 2 + (line_speed() ? line_queue_bytes * 10 / double(*line_speed()) : 0);
        if (result.at_once)
            m_line->drain(std::chrono::milliseconds(0));  // what waits to go out is dropped
        else if (result.end != RelayEnd::hangup)
            m_line->drain(std::chrono::milliseconds(long(bound * 1000)));
        m_line.reset();  // original settings back
    }
    if (m_receiving) {
        m_receiving->transfer_ended();
        // An XMODEM receive that got nothing leaves no empty file behind; an
        // empty file that lrzsz received whole stays.
        if (m_request.command == Command::rx && m_local->status() != 0)
            m_receiving->drop_if_empty(m_xmodem_name);
        m_disk_full = m_local->status() != 0 && m_receiving->out_of_space();
        m_after = snapshot_tree(m_receiving->path());
        m_renamed = m_receiving->settle();
    }
}

int TransferJob::report(const RelayResult& result)
{
    TransferFacts facts{m_request, m_messages.report(), m_remote_messages.report().skipped, m_watch.file_starts()};
    facts.result = result;
    facts.lrzsz_status = m_local->status();
    facts.lrzsz_name = m_plan.argv.front();
    facts.default_file = m_default_file;
    for (const auto& file : m_sender.files())
        facts.offered.push_back(base_name(file.name));
    facts.port_label = m_port.label;
    facts.folder = m_folder;
    facts.before = m_before;
    facts.after = m_after;
    facts.renamed = m_renamed;
    facts.left_in = m_receiving ? m_receiving->left_in() : "";
    facts.defused = m_receiving ? m_receiving->defused() : std::map<std::string, std::string>{};
    facts.disk_full = m_disk_full;
    facts.refusal = m_names ? m_names->refusal() : std::nullopt;
    facts.seconds = m_seconds;
    facts.idle_seconds = m_idle_limit;
    facts.had_line = m_had_line;
    facts.counts = m_counts;
    facts.upload_total = m_upload_total;
    Verdict verdict = judge(facts);
    tell_new_resumes();
    m_display->finish(verdict.summary);
    write_log(facts, verdict.status == 0);
    return verdict.status;
}

} // namespace

TransferOutcome run_transfer(const std::string& program, const std::vector<std::string>& words)
{
    auto parsed = parse_with_defaults(words);
    if (auto* request = std::get_if<Request>(&parsed); request && request->command == Command::t)
        return {run_talk(program, *request), false};
    TransferJob job(program);
    int status = job.run(words);
    return {status, job.stopped()};
}

} // namespace daxi::transfer
