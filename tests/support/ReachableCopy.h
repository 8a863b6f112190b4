#pragma once

// What a test runs or hands to another local user (through setpriv) must be reachable by that
// user, yet the build tree may lie in a folder only its owner can enter (a 0700 home, a private
// CI workspace). When the tree is out of other users' reach, the program (with the modules it
// loads from beside itself) and the files they need are put in a folder of the system's
// temporary folder that everyone may enter and read and only its creator may change; when the
// tree is reachable, everything stays where it is. The folder goes away when the test process
// ends.

#include <filesystem>
#include <string>

namespace test_support {

// True when every folder on the way to path lets other users through (o+x).
bool OthersCanReach(const std::filesystem::path& path);

// The program at path as other users can start it: path itself when they reach it, else a
// link to it (or a copy) with its ../lib folder beside, in the reachable folder.
std::string ReachableProgram(const std::string& path);

// The file at path as other users can read it: path itself, or a copy in the reachable folder.
std::filesystem::path ReachableFile(const std::filesystem::path& path);

// A folder to make scratch folders in that other users can reach: fallback itself when they
// reach it, else one in the reachable folder (0755, its creator's).
std::filesystem::path ReachableScratchBase(const std::filesystem::path& fallback);

}  // namespace test_support
