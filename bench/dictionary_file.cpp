// bench_dictionary_file: what a dictionary file costs per message. A Dictionary Filter or Condition with
// "Load Dictionary From File" loads its file and matches one text per message; the file is read once per
// rule-set run (CKVBDictionary::ForgetFile at script generation) and again only when it changes. For a file
// of MEGABYTES of word lines the bench prints the seconds of the first check (the read) and the mean of the
// next CHECKS checks, with the file kept and, for comparison, read again for every check.
// Arguments: MEGABYTES (50), CHECKS (10).
#include "filters/Dictionary.h"

#include "bench/LineScaling.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// One check as a component makes it: load, then an Equals test of a text no line equals (every line read).
double Check(CKVBDictionary& dictionary, const std::string& path) {
    const double start = bench::ThreadSeconds();
    KVBDictionaryText text;
    KVBDictionaryFileError error;
    constexpr LONG kFileEquals = KVBDictionaryFile | static_cast<LONG>(KVBDictionaryAction::Equals);
    if (!dictionary.Load(path, kFileEquals, text, error)) {
        std::fprintf(stderr, "bench_dictionary_file: cannot read %s (%d)\n", path.c_str(), error.code);
        std::exit(1);
    }
    dictionary.Match("no such word", kFileEquals, text.lines, nullptr, nullptr);
    return bench::ThreadSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 50;
    const int checks = argc > 2 ? std::atoi(argv[2]) : 10;
    if (megabytes <= 0 || checks <= 0) {
        std::fprintf(stderr, "usage: bench_dictionary_file [MEGABYTES [CHECKS]]\n");
        return 2;
    }
    char path[] = "/tmp/bench_dictionary_file.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("bench_dictionary_file: mkstemp");
        return 1;
    }
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        const long bytes = megabytes * 1024 * 1024;
        for (long i = 0, written = 0; written < bytes; ++i) {
            const std::string line = "word" + std::to_string(i) + "\n";
            out << line;
            written += static_cast<long>(line.size());
        }
    }
    CKVBDictionary kept;
    const double first = Check(kept, path);
    double keptTotal = 0;
    for (int i = 0; i < checks; ++i)
        keptTotal += Check(kept, path);
    double rereadTotal = 0;
    for (int i = 0; i < checks; ++i) {
        kept.ForgetFile();
        rereadTotal += Check(kept, path);
    }
    std::printf("%ld MB: first check %.3f s; next checks %.3f s each with the file kept, %.3f s read again\n",
                megabytes, first, keptTotal / checks, rereadTotal / checks);
    unlink(path);
    return 0;
}
