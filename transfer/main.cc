// dsz and gsz: one program, two names; gsz shows a full-screen panel.
#include <string>
#include <vector>

#include "transfer_job.hh"
#include "transfer_files.hh"

int main(int argc, char** argv)
{
    std::string program = argc > 0 ? daxi::transfer::base_name(argv[0]) : "dsz";
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return daxi::transfer::run_transfer(program == "gsz" ? "gsz" : "dsz", words);
}
