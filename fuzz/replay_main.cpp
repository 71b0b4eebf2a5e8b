// Runs the fuzz target once on each file named on the command line, and on
// every file in each directory named there: the corpus replayed as a test in
// builds without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// Runs the target on the file at `path`. Returns false if it cannot be read.
bool replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // std::endl: the name is out before the target can abort.
  std::cout << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
  static_cast<void>(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size()));  // it returns 0 or aborts
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (fs::is_directory(argv[i], error)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(argv[i], error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
    if (error) {
      std::cerr << "cannot list " << argv[i] << ": " << error.message() << '\n';
      return 1;
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "no input to replay\n";
    return 1;
  }
  for (const fs::path& file : files) {
    if (!replay(file)) {
      std::cerr << "cannot read " << file.string() << '\n';
      return 1;
    }
  }
  std::cout << "replayed " << files.size() << " inputs\n";
  return 0;
}
