/*
 * Walks the source folder depth first and sorts what it finds into two lists: files fit to
 * publish, and problems as text. A problem does not stop the walk, so one scan can report many of
 * them; the caller has to look at the problems list before relying on the files.
 */
#include "publisher/source_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "publisher/path_rules.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

void ScanFolder(const fs::path& folder, const std::string& prefix, SourceTree& tree) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    tree.problems.push_back((prefix.empty() ? "." : DisplayPath(prefix)) +
                            ": cannot read the folder: " + error.message());
    return;
  }
  std::vector<fs::directory_entry> children;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    children.push_back(*it);
  }
  // A failed increment also ends the loop by making the iterator the end, so the error is checked
  // here. A partly listed folder contributes no files at all.
  if (error) {
    tree.problems.push_back((prefix.empty() ? "." : DisplayPath(prefix)) +
                            ": cannot read the folder: " + error.message());
    return;
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

  for (const fs::directory_entry& child : children) {
    std::string relative = prefix + child.path().filename().string();
    std::string where = child.path().string();
    struct stat own;
    // lstat describes the entry itself, so only real folders are entered and a link cannot lead
    // the walk in circles.
    if (::lstat(where.c_str(), &own) != 0) {
      int lstatError = errno;
      tree.problems.push_back(DisplayPath(relative) + ": " + platform::ErrorText(lstatError));
      continue;
    }
    if (S_ISDIR(own.st_mode)) {
      ScanFolder(child.path(), relative + "/", tree);
      continue;
    }
    struct stat target;
    // stat follows links: a link to a regular file is published under the link's own name, with
    // its target's size and time.
    if (::stat(where.c_str(), &target) != 0) {
      int statError = errno;
      tree.problems.push_back(DisplayPath(relative) + ": a link whose target cannot be read: " +
                              platform::ErrorText(statError));
      continue;
    }
    if (S_ISDIR(target.st_mode)) {
      tree.problems.push_back(DisplayPath(relative) +
                              ": a link to a folder (copy the folder in instead)");
      continue;
    }
    if (!S_ISREG(target.st_mode)) {
      tree.problems.push_back(DisplayPath(relative) + ": not a regular file");
      continue;
    }
    if (std::string why = PathRefusal(relative); !why.empty()) {
      tree.problems.push_back(DisplayPath(relative) + ": the path " + why);
      continue;
    }
    tree.files.push_back(
        {relative, static_cast<std::int64_t>(target.st_size),
         platform::FileTimeFromUnix(target.st_mtim.tv_sec, target.st_mtim.tv_nsec)});
  }
}

}  // namespace

SourceTree ScanSourceTree(const std::filesystem::path& root) {
  SourceTree tree;
  ScanFolder(root, "", tree);
  // The walk's order is not the order of whole paths: folder "a" is visited before "a.txt", giving
  // "a/x" first, yet "." sorts before "/", so "a.txt" belongs ahead of "a/x".
  std::sort(tree.files.begin(), tree.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return tree;
}

}  // namespace publisher
