// The terminal told the truth: standard input, output and error are always
// open descriptors (so no file of ours ever takes their numbers), and a
// command whose output could not be written does not end as a success.
#pragma once

namespace App {

// Puts /dev/null on every one of descriptors 0, 1 and 2 that is closed.
// Runs on its own before any static initialiser of the program; calling it
// again changes nothing.
void makeStandardDescriptorsValid();

// From here on every write to standard output and error (std::cout,
// std::cerr and the C streams) is watched for failure.
void watchStandardOutput();

// Flushes both streams. When a write to standard output failed, says
// "vorpak-cli: write error: <reason>" on standard error (where it can) and
// gives 1 for a status of 0; a failed standard error does the same,
// silently. Any other status is kept.
int finishOutput(int status);

}  // namespace App
