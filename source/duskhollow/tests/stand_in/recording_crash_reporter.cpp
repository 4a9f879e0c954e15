// A stand-in for the crash reporter: records what it was started with into the file named by
// ZARN_TEST_REPORTER_RECORD, one "arg <text>" line per argument, one "fd <number>" line per open descriptor
// above the standard three, then "stdin " and everything read from its standard input. The record is
// written to a temporary name and renamed, so a reader never sees half of it.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* recordPath = std::getenv("ZARN_TEST_REPORTER_RECORD");
    if (recordPath == nullptr)
        return 2;
    std::string record;
    for (int i = 1; i < argc; ++i)
        record += std::string("arg ") + argv[i] + "\n";

    if (DIR* fds = opendir("/proc/self/fd"))
    {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds))
        {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                record += "fd " + std::to_string(fd) + "\n";
        }
        closedir(fds);
    }

    record += "stdin ";
    char buffer[4096];
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof(buffer))) > 0)
        record.append(buffer, static_cast<size_t>(got));

    const std::string temporary = std::string(recordPath) + ".part";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        return 3;
    std::fwrite(record.data(), 1, record.size(), out);
    std::fclose(out);
    return std::rename(temporary.c_str(), recordPath) == 0 ? 0 : 4;
}
