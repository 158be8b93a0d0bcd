// Stands in for the new program an update delivers: when it starts it writes
// the path it runs from into "started.txt" beside itself, then ends.

#include <filesystem>
#include <fstream>

int main() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return 1;
    std::ofstream(self.parent_path() / "started.txt") << self.string() << '\n';
    return 0;
}
