#pragma once
// The hand-over to a verified new program: the swap of the two files beside
// the program and the scripts that end the old program's processes.

#include <QString>

/// Puts the verified side file in the program's place so that the program's
/// name holds a runnable program at every moment: the two files swap names
/// in one step, then the old program (now under the side file's name) moves
/// to its waiting name. Where the file system cannot swap, the old program
/// gets its waiting name as a second name first and the new one then
/// replaces the program's name in one step. On false the program is where it
/// was.
bool SwapInNewProgram(const QString& program, const QString& side, const QString& old);

/// Starts the script that ends the old program's processes, removes the old
/// program and starts the new one under program; ends this process.
[[noreturn]] void RunHandover(const QString& program, const QString& old);

/// Starts the script that ends the program's processes and removes the
/// program; ends this process.
[[noreturn]] void RunSelfDelete(const QString& program, const QString& old);
