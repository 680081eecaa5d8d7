// A transfer: checks, the line, lrzsz, the relay, the summary.
#include "transfer_job.hh"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "command_line.hh"
#include "line_speed.hh"
#include "lrzsz_mapping.hh"
#include "lrzsz_messages.hh"
#include "lrzsz_process.hh"
#include "port_name.hh"
#include "progress_display.hh"
#include "progress_format.hh"
#include "receive_folder.hh"
#include "relay.hh"
#include "sender_names.hh"
#include "serial_line.hh"
#include "signal_pipe.hh"
#include "transfer_files.hh"
#include "transfer_summary.hh"
#include "zmodem_sender_watch.hh"
#include "zmodem_watch.hh"

namespace daxi::transfer {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double default_idle_seconds = 30;
// At low speeds the kernel's output queue alone takes seconds to leave.
constexpr double line_queue_bytes = 4096;

int fail(const std::string& program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return 1;
}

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

} // namespace

int run_transfer(const std::string& program, const std::vector<std::string>& words)
{
    auto parsed = parse_command_line(words, process_environment("DSZPORT").value_or("1"));
    if (auto* error = std::get_if<ParseError>(&parsed))
        return fail(program, error->message);
    Request request = std::get<Request>(parsed);
    bool upload = is_upload(request.command);
    Protocol protocol = protocol_of(request.command);

    std::string problem;
    auto idle = idle_seconds(problem);
    if (!idle)
        return fail(program, problem);

    auto resolved = resolve_port(request.port, process_environment);
    if (auto* error = std::get_if<PortError>(&resolved))
        return fail(program, error->message);
    PortTarget port = std::get<PortTarget>(resolved);

    if (request.speed && !speed_constant(*request.speed))
        return fail(program, "speed " + std::to_string(*request.speed) + ": not a speed this system can set (it can: "
                                 + settable_speeds() + ")");

    // Everything that can be checked is checked before the line is touched.
    std::string folder;        // downloads: where files arrive
    std::string xmodem_name;   // rx: the one file's name in folder, when given
    if (upload) {
        for (const auto& path : request.paths)
            if (auto why = upload_problem(path))
                return fail(program, *why);
    } else {
        folder = request.paths.empty() ? "." : request.paths.front();
        if (request.command == Command::rx && !fs::is_directory(folder)) {
            std::string target = folder;
            if (fs::exists(fs::symlink_status(target)))
                return fail(program, target + " already exists; not overwritten");
            fs::path parent = fs::path(target).parent_path();
            folder = parent.empty() ? "." : parent.string();
            xmodem_name = base_name(target);
        }
        if (auto why = download_folder_problem(folder))
            return fail(program, *why);
    }

    std::string loop_dir, inbox, outbox, inbox_name;
    std::vector<std::string> outbox_files;
    if (port.loopback) {
        loop_dir = process_environment("DAXI_LOOP_DIR").value_or("remote");
        if (loop_dir.empty())
            loop_dir = "remote";
        inbox = join_path(loop_dir, "inbox");
        outbox = join_path(loop_dir, "outbox");
        std::error_code error;
        fs::create_directories(inbox, error);
        if (!error)
            fs::create_directories(outbox, error);
        if (error)
            return fail(program, "cannot make the loopback folders in " + loop_dir + ": " + error.message());
        if (upload) {
            // lrzsz's YMODEM receiver skips a file it has, then dies: say so first.
            for (const auto& path : request.paths)
                if (request.command == Command::sb && fs::exists(fs::symlink_status(join_path(inbox, base_name(path)))))
                    return fail(program, "not sent: " + inbox + " already has " + base_name(path) + "; not overwritten");
            inbox_name = base_name(request.paths.front());
            if (request.command == Command::sx && fs::exists(fs::symlink_status(join_path(inbox, inbox_name))))
                inbox_name = create_fresh_file(inbox, inbox_name);
        } else {
            outbox_files = folder_files(outbox);
            if (outbox_files.empty())
                return fail(program, "nothing to send: the loopback folder " + outbox + " is empty");
        }
        port.label = upload ? "loop (" + inbox + ")" : "loop (" + outbox + ")";
    }

    std::unique_ptr<SerialLine> line;
    if (!port.loopback) {
        LineSettings settings{request.speed, request.handshake, request.ignore_carrier};
        std::string lock_folder = process_environment("DAXI_LOCK_DIR").value_or("/var/lock");
        line = SerialLine::open(port.device, settings, lock_folder, problem);
        if (!line)
            return fail(program, problem);
    }

    std::unique_ptr<ReceiveFolder> receiving;
    FolderSnapshot before;
    if (!upload) {
        // lrzsz's YMODEM receiver crashes on a name it has: only ZMODEM,
        // which can resume, is shown what the folder holds.
        receiving = ReceiveFolder::open(folder, request.command == Command::rz, problem);
        if (!receiving)
            return fail(program, problem);
        if (request.command == Command::rx) {
            bool named = !xmodem_name.empty();
            std::string wanted = xmodem_name;
            xmodem_name = receiving->reserve(named ? wanted : "xmodem-" + timestamp() + ".bin", !named);
            if (xmodem_name.empty() && named && fs::exists(fs::symlink_status(join_path(folder, wanted))))
                return fail(program, join_path(folder, wanted) + " already exists; not overwritten");
            if (xmodem_name.empty())
                return fail(program, "cannot make a new file in " + folder);
        }
        before = snapshot_tree(receiving->path());
    }

    auto display = program == "gsz" ? make_panel_display(1) : make_line_display(1);
    std::string title = std::string(protocol_name(protocol)) + (upload ? " send" : " receive");
    std::string speed_text = request.speed && !port.loopback ? std::to_string(*request.speed) + " bps" : "";
    display->begin({title, port.label, speed_text});
    for (const auto& note : mapping_notes(request))
        display->note(note);
    if (request.command == Command::rx)
        display->note("XMODEM carries no name: receiving into " + join_path(folder, xmodem_name));
    if (receiving && !receiving->taken_over().empty())
        display->note("kept from an earlier run that was stopped: " + joined_names(receiving->taken_over()));
    if (receiving && !receiving->hidden().empty()) {
        display->note(plural_files(receiving->hidden().size()) + " of " + folder
                      + " cannot be shown to lrzsz (" + receiving->hidden().front()
                      + "): one sent again is kept under a fresh name, not resumed");
    }

    SignalPipe signals;
    // ZMODEM progress is read off the line, so lrzsz need not write a line
    // per block for it.
    LrzszPlan plan = local_plan(request, folder, xmodem_name, !::isatty(1) || protocol == Protocol::zmodem);
    if (receiving) {
        plan.folder = receiving->path();
        plan.folder_fd = receiving->fd();
    }
    auto local = LrzszProcess::start(plan.argv, plan.folder, problem, plan.folder_fd);
    if (!local) {
        display->finish("Transfer failed: " + problem);
        return 1;
    }
    LrzszPlan other = port.loopback ? remote_plan(request, inbox, inbox_name, outbox, outbox_files) : LrzszPlan{};
    std::optional<LrzszProcess> remote =
        port.loopback ? LrzszProcess::start(other.argv, other.folder, problem) : std::nullopt;
    if (port.loopback && !remote) {
        display->finish("Transfer failed: " + problem);
        return 1;
    }

    std::map<std::string, std::uintmax_t> upload_sizes;
    std::uintmax_t upload_total = 0;
    for (const auto& path : request.paths) {
        if (!upload)
            break;
        auto size = file_size(path).value_or(0);
        upload_sizes[base_name(path)] = size;
        upload_total += size;
    }
    std::string default_file = upload ? base_name(request.paths.front()) : xmodem_name;

    LrzszMessages messages, remote_messages;
    ZmodemWatch watch;
    ZmodemSenderWatch sender;
    auto started = Clock::now();
    auto progress_of = [&](const RelayCounts& counts) {
        const LrzszReport& report = messages.report();
        Progress p;
        p.file = report.file.empty() ? default_file : report.file;
        p.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        unsigned long long moved = upload ? counts.to_line : counts.from_line;
        p.rate = p.seconds > 0 ? double(moved) / p.seconds : 0;
        p.total = report.total;
        if (!p.total && upload) {
            auto size = upload_sizes.find(base_name(p.file));
            if (size != upload_sizes.end())
                p.total = static_cast<long long>(size->second);
        }
        p.done = report.position >= 0 ? report.position : static_cast<long long>(moved);
        if (!sender.files().empty()) {
            const auto& file = sender.files().back();
            p.file = base_name(file.name);
            p.total = file.size;
            p.done = std::max(0LL, sender.position());
        }
        if (p.total)
            p.done = std::min(p.done, *p.total);
        return p;
    };

    RelayHooks hooks;
    hooks.local_messages = [&](std::string_view bytes) { messages.feed(bytes); };
    hooks.remote_messages = [&](std::string_view bytes) { remote_messages.feed(bytes); };
    if (protocol == Protocol::zmodem) {
        std::function<void(std::string_view)> receiver_bytes = [&](std::string_view bytes) { watch.feed(bytes); };
        std::function<void(std::string_view)> sender_bytes = [&](std::string_view bytes) { sender.feed(bytes); };
        hooks.to_line = upload ? sender_bytes : receiver_bytes;
        hooks.from_line = upload ? receiver_bytes : sender_bytes;
    }
    NameGuard names(protocol, sender);
    if (receiving) {
        // A name refused stops lrzsz before the rest of its header reaches it.
        hooks.from_line = [&, watching = hooks.from_line](std::string_view bytes) {
            if (watching)
                watching(bytes);
            if (names.feed(bytes))
                local->terminate();
        };
        // Before lrzsz's answer to a file's header goes out, that file is kept.
        hooks.to_line = [&, watching = hooks.to_line](std::string_view bytes) {
            receiving->keep_new_files();
            if (watching)
                watching(bytes);
        };
    }
    hooks.tick = [&](const RelayCounts& counts) { display->update(progress_of(counts)); };

    RelayEndpoints ends;
    ends.local = &*local;
    ends.line_fd = line ? line->fd() : remote->line_fd();
    ends.line_is_device = bool(line);
    ends.remote = remote ? &*remote : nullptr;
    double idle_limit = *idle;
    if (line && request.speed)
        idle_limit += line_queue_bytes * 10 / double(*request.speed);
    Relay relay(ends, signals, std::chrono::milliseconds(long(idle_limit * 1000)), hooks);
    RelayResult result = relay.run();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    messages.finish();
    remote_messages.finish();

    bool had_line = bool(line);
    if (line) {
        double bound = 2 + (request.speed ? line_queue_bytes * 10 / double(*request.speed) : 0);
        if (result.end != RelayEnd::hangup)
            line->drain(std::chrono::milliseconds(long(bound * 1000)));
        line.reset();  // original settings back
    }

    std::map<std::string, std::string> renamed;
    FolderSnapshot after;
    bool disk_full = false;
    if (receiving) {
        receiving->transfer_ended();
        // An XMODEM receive that got nothing leaves no empty file behind; an
        // empty file that lrzsz received whole stays.
        if (request.command == Command::rx && local->status() != 0)
            receiving->drop_if_empty(xmodem_name);
        disk_full = local->status() != 0 && receiving->out_of_space();
        after = snapshot_tree(receiving->path());
        renamed = receiving->settle();
    }

    TransferFacts facts{request, messages.report(), remote_messages.report().skipped, watch.file_starts()};
    facts.result = result;
    facts.lrzsz_status = local->status();
    facts.lrzsz_name = plan.argv.front();
    facts.default_file = default_file;
    for (const auto& file : sender.files())
        facts.offered.push_back(base_name(file.name));
    facts.port_label = port.label;
    facts.folder = folder;
    facts.before = before;
    facts.after = after;
    facts.renamed = renamed;
    facts.left_in = receiving ? receiving->left_in() : "";
    facts.defused = receiving ? receiving->defused() : std::map<std::string, std::string>{};
    facts.disk_full = disk_full;
    facts.refusal = names.refusal();
    facts.seconds = seconds;
    facts.idle_seconds = idle_limit;
    facts.had_line = had_line;
    facts.counts = relay.counts();
    facts.upload_total = upload_total;
    Verdict verdict = judge(facts);
    display->finish(verdict.summary);
    return verdict.status;
}

} // namespace daxi::transfer
