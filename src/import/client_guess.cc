#include "import/client_guess.h"

#include <algorithm>
#include <utility>

#include "import/format.h"

namespace loquax::import {

namespace {

// The clients' own spellings of the formats' names.
constexpr std::pair<std::string_view, std::string_view> kClients[] = {
    {"irssi", "irssi"},      {"weechat", "WeeChat"},   {"hexchat", "HexChat"},
    {"botbot", "botbot.me"}, {"limnoria", "Limnoria"}, {"thelounge", "The Lounge"},
    {"znc", "ZNC"},          {"eggdrop", "Eggdrop"},   {"mirc", "mIRC"},
};

}  // namespace

std::string_view guess_client(const std::vector<std::string>& lines) {
  const Format* f = detect(lines);
  if (f == nullptr) return {};
  // Session and date lines alone are of many layouts: a log of no one
  // saying or doing anything names none.
  FileState state;
  Event e;
  bool doing = std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return read_line(*f, l, state, e) <= Kind::mode; });
  if (!doing) return {};
  for (const auto& [name, client] : kClients) {
    if (name == f->name) return client;
  }
  return f->name;
}

}  // namespace loquax::import
