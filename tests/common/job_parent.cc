// Runs a program as a job the way a job-control shell does: in its own
// process group, in the terminal's foreground, waited for through stops.
// Writes the job's process id to the file given first, then its own
// "[stopped]" on the screen each time the job stops, and ends with the
// job's status. The tests stop and continue the job themselves.
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    if (FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%d\n", static_cast<int>(job));
        std::fclose(out);
    }
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) == -1)
            return 2;
        if (WIFSTOPPED(status)) {
            [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, "[stopped]", 9);
            continue;
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }
}
