#pragma once
// The floor of the repository's reads: the very statements a Repo call ran, taken from
// its connection with their values written in, run again bare through sqlite3 (prepare,
// step every row, read every column) with nothing of ours around them.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace tankora::bench {

// The statements `call` ran on `db`, in order, each with its bound values spelled out.
// Statements run by triggers belong to the statement that fired them.
std::vector<std::string> statementsOf(sqlite3* db, const std::function<void()>& call);

// Runs each statement bare, reading every column of every row; returns the rows read.
long long runBare(sqlite3* db, const std::vector<std::string>& statements);

}  // namespace tankora::bench
