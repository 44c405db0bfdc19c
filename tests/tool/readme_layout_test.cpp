// The README's layout list names every folder of the tree, and only those.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(Readme, LayoutListMatchesTheTree) {
  std::ifstream readme(VISTRAK_README);
  ASSERT_TRUE(readme) << VISTRAK_README;
  std::set<std::string> listed;
  bool in_layout = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) in_layout = line == "## Layout";
    // "- `folder/`: ..." or "- `docs/design.md`: ..."
    if (!in_layout || line.rfind("- `", 0) != 0) continue;
    const std::string item = line.substr(3, line.find('`', 3) - 3);
    listed.insert(item.substr(0, item.find('/')));
  }
  std::set<std::string> folders;
  const std::filesystem::path root = std::filesystem::path(VISTRAK_README).parent_path();
  for (const auto &entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // Build folders and the scratch folder "out" are not part of the tree.
    if (!entry.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "out")
      continue;
    folders.insert(name);
  }
  EXPECT_EQ(listed, folders);
}

}  // namespace
