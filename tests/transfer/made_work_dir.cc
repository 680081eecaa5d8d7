#include "made_work_dir.hh"

#include <fcntl.h>
#include <unistd.h>

#include "settings.hh"
#include "transfer_fixture.hh"
#include "work_dir.hh"

namespace daxi::test {

std::string made_work_dir(const TempDir& root, const std::string& port)
{
    const std::string work = root / "work";
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Child workdir({bin_path("daxi-workdir"), work}, root.path(), -1, quiet);
    ::close(quiet);
    if (workdir.wait(scaled(std::chrono::seconds(30))) != 0)
        return {};
    make_folder(work + "/remote/outbox");
    if (port != "loop") {
        // As daxi-workdir names the folders: from the work directory when
        // its path would make them too long for a setting.
        const std::string at = (work + "/download/").size() > setting_limit ? "" : work + "/";
        write_file(work + "/daxi.dat", settings_file({at + "download/", at + "upload/", "115200", port, "dsz"}));
    }
    return work;
}

} // namespace daxi::test
