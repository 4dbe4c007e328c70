// The secrets a command line may carry: the password of --login, the keys of
// --lock and --unlock, and the password of the proxy URL of --set.
#pragma once

#include <boost/program_options/variables_map.hpp>

namespace App {

// Registers each of them as a held secret (Utils::holdSecret) and overwrites
// it in the argument memory (a whole argument with zero bytes, a URL's
// password with '*'), so that the process's command line
// (/proc/<pid>/cmdline, ps) no longer shows it. Called once the options are
// parsed: the variables keep their own copies.
void holdSecretArguments(int argc, const char* argv[], const boost::program_options::variables_map& vm);

}  // namespace App
