// The secrets a command line may carry: the password of --login and the keys
// of --lock and --unlock.
#pragma once

#include <boost/program_options/variables_map.hpp>

namespace App {

// Registers each of them as a held secret (Utils::holdSecret) and overwrites
// it in the argument memory, so that the process's command line
// (/proc/<pid>/cmdline, ps) no longer shows it. Called once the options are
// parsed: the variables keep their own copies.
void holdSecretArguments(int argc, const char* argv[], const boost::program_options::variables_map& vm);

}  // namespace App
