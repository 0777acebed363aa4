#pragma once
// Folders of the build that compiled this program, for its programs that run from
// elsewhere in the build (tests, benchmarks). They sit in a generated file of their own
// (build_dirs.cpp.in), so the sources that use them compile to the same text in any
// clone of the tree and the compiler cache serves them to every clone.
namespace build_dirs {

// The fonts/ folder the build fills beside the program.
const char* fontDir();

}  // namespace build_dirs
