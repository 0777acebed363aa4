#pragma once
// The update folder: the files a shop group publishes for the app's update check (the
// manifests and the packages they name), served read-only under "/downloads/" on the
// service's own origin, outside the API prefix.
#include <string>

namespace httplib {
class Server;
}

namespace tankora::server {

// Serves the regular files directly inside `folder` as GET and HEAD "/downloads/NAME".
// A name is letters, digits, dots, dashes and underscores, never starting with a dot;
// anything else, a sub-folder, a link leading out of the folder or a missing file is
// 404. Bodies are streamed with their length; byte ranges are honoured.
void installDownloads(httplib::Server& server, const std::string& folder);

}  // namespace tankora::server
