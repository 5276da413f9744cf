// What an application says it is in its main datafile, so that the desktop
// shows it under its own name and icon: optional columns of box_config
// (appid, name, version, description, author, icon) and the icon's stored
// file. A datafile without them keeps the runtime's own identity.
#pragma once

#include <string>
#include <string_view>

namespace mkfile {
class Storage;
}

namespace vistrel::shell {

// The window class (and the application id GTK gives the desktop) of a
// program whose datafile names no valid app id; vistrel.desktop matches it.
inline constexpr std::string_view kRuntimeWindowClass = "vistrel";

struct AppIdentity {
  std::string appId;  // as stored; may be empty or not a valid application id
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::string iconName;   // the stored file named by box_config's icon
  std::string iconBytes;  // its bytes; empty when there is none

  // The app id when it is a valid application id, else kRuntimeWindowClass.
  std::string windowClass() const;
};

// Whether `id` may name an application to the desktop (a D-Bus name, as
// GLib's application ids and desktop file names take it): at most 255
// bytes, two or more dot-separated elements of ASCII letters, digits, "_"
// and "-", none empty or starting with a digit.
bool isApplicationId(std::string_view id);

// Reads the identity columns from the first row of box_config and the icon
// from box_files (its name compared regardless of ASCII case).
AppIdentity readAppIdentity(mkfile::Storage& mainDatafile);

}  // namespace vistrel::shell
