// Times the launcher's reading of a large files.xml: parse, path check and
// quick check (of files that are all missing), at two manifest sizes in
// alternating rounds (small, large, small, large, ...), and prints the median
// microseconds per entry of each and the median of the per-round ratios.
//
//   vorn-manifest-bench SMALL_COUNT LARGE_COUNT [ROUNDS]   (ROUNDS: default 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/pass/update_pass.h"

namespace {

std::string GeneratedManifest(std::size_t count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    char line[256];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line,
                      "  <normal path=\"d%03zu\\s%02zu\\f%07zu.dat\" hash=\"%032zx\" size=\"%zu\" "
                      "timestamp=\"41d9920540000000\"/>\n",
                      i / 10000, i / 100 % 100, i, i, 100 + i % 400);
        xml += line;
    }
    xml += "</files>\n";
    return xml;
}

double MicrosecondsPerEntry(std::size_t count) {
    const std::string xml = GeneratedManifest(count);
    vorn::DownloadSettings settings;
    settings.address = u"http://127.0.0.1:1/";
    double stamp = 1.0;
    vorn::TaskbarProgress* taskbar = nullptr;
    vorn::UpdatePass pass(&stamp, &taskbar, settings);

    const auto start = std::chrono::steady_clock::now();
    vorn::EntrySet entries;
    vorn::File self;
    try {
        vorn::ParseManifest(xml, entries, self);
        pass.RefuseUnsafePaths(entries);
    } catch (const vorn::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        std::exit(1);
    }
    std::vector<vorn::File> files = entries.Release();
    pass.CheckFiles(files, 1, stamp);
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    if (files.size() != count + 1) std::exit(1);  // every file is missing, plus the end marker
    return elapsed.count() / static_cast<double>(count);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    if ((argc != 3 && argc != 4) || rounds < 1) {
        std::fprintf(stderr, "usage: vorn-manifest-bench SMALL_COUNT LARGE_COUNT [ROUNDS]\n");
        return 2;
    }
    // Run where none of the generated paths exists.
    const auto folder = std::filesystem::temp_directory_path() / ("vorn-manifest-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::vector<double> small, large, growth;
    for (long round = 0; round < rounds; ++round) {
        small.push_back(MicrosecondsPerEntry(std::strtoull(argv[1], nullptr, 10)));
        large.push_back(MicrosecondsPerEntry(std::strtoull(argv[2], nullptr, 10)));
        growth.push_back(large.back() / small.back());
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    std::printf("%.2f %.2f %.2f\n", Median(small), Median(large), Median(growth));
    return 0;
}
