#include "report/sections.h"

#include <cstdint>
#include <vector>

#include "report/catalogue.h"
#include "report/history_sections.h"

namespace loquax {

namespace {

constexpr size_t kRanked = 50;
constexpr size_t kRankedByPeriod = 10;
constexpr int kFirstHour[kPeriods] = {0, 6, 12, 18};

// count × scale / total in 64 bits, so that no busy channel wraps a bar.
int64_t bar(int32_t count, int32_t scale, int32_t total) {
  return int64_t{count} * scale / total;
}

// The users that repeated choices of the best user by one field would give,
// in order: each choice takes the first user in nick order whose field is
// greater than every field before it (the best value starting at 0), and
// passes over the users chosen already. That is the users with a field
// above 0, greatest first and in nick order among equals: one pass keeping
// the best few finds them, whatever the order of the offers, when equal
// values are told apart by the users' nicks in byte order. The pass reads
// the records as they lie in memory; the nicks are compared only between
// equals, so the users need no sorting first.
class Best {
 public:
  Best(size_t wanted, const UserTable& users) : wanted_(wanted), users_(&users) {}
  // Offers the user at id.
  void offer(int32_t id, int32_t value) {
    if (value <= 0) return;
    if (picked_.size() == wanted_ && value < picked_.back().value) return;
    Pick p{value, id};
    if (picked_.size() == wanted_ && !ahead(p, picked_.back())) return;
    auto at = picked_.end();
    while (at != picked_.begin() && ahead(p, *(at - 1))) --at;
    picked_.insert(at, p);
    if (picked_.size() > wanted_) picked_.pop_back();
  }
  size_t size() const { return picked_.size(); }
  int32_t id(size_t rank) const { return picked_[rank].id; }

 private:
  struct Pick {
    int32_t value;
    int32_t id;
  };
  bool ahead(const Pick& a, const Pick& b) const {
    if (a.value != b.value) return a.value > b.value;
    return nick_less((*users_)[a.id].nick.view(), (*users_)[b.id].nick.view());
  }
  size_t wanted_;
  const UserTable* users_;
  std::vector<Pick> picked_;
};

void nick(PageWriter& out, const user& u) { printhtml(out, u.nick.view()); }

void legend(const Store& store, PageWriter& out) {
  out.printf("<div id=\"loquax_legend\">\n<h2>%s</h2>\n<table>\n<tr>\n", L(store, "LEGEND"));
  for (int p = 0; p < kPeriods; ++p) {
    out.printf("<td><div class=\"h%d\" style=\"width: 40px\"></div></td><td>%s %d-%d</td>\n", p + 1,
               L(store, "HOURS"), kFirstHour[p], kFirstHour[p] + 5);
  }
  out.put("</tr>\n</table>\n</div>\n\n");
}

void lastdays(const Store& store, PageWriter& out) {
  int32_t scale = 0;
  for (const daystat& d : store.lastdays) scale = d.total > scale ? d.total : scale;
  out.printf("<div id=\"loquax_lastdays\">\n<h2>%s</h2>\n<table>\n<tr>\n", L(store, "LASTDAYS"));
  for (int i = kLastDays - 1; i >= 0; --i) {
    const daystat& d = store.lastdays[i];
    out.printf("<td align=\"center\" valign=\"bottom\"><small>%d</small>", d.total);
    for (int p = 0; p < kPeriods; ++p) {
      if (d.periods[p] == 0) continue;
      out.printf("<div class=\"v%d\" style=\"height:%lldpx\"></div>", p + 1,
                 static_cast<long long>(bar(d.periods[p], 150, scale)));
    }
    out.put("</td>\n");
  }
  out.put("</tr>\n<tr>\n");
  for (int i = kLastDays - 1; i >= 0; --i) out.printf("<th>%d</th>\n", i);
  out.put("</tr>\n</table>\n</div>\n\n");
}

void tophours(const Store& store, PageWriter& out) {
  int32_t scale = 0;
  for (int32_t h : store.hours) scale = h > scale ? h : scale;
  out.printf("<div id=\"loquax_tophours\">\n<h2>%s</h2>\n<table>\n<tr>\n", L(store, "TOPHOURS"));
  if (!store.quarter) {
    for (int h = 0; h < 24; ++h) {
      double share = store.lines != 0 ? store.hours[h] * 100.0 / store.lines : 0.0;
      out.printf("<td align=\"center\" valign=\"bottom\"><small>%.1f%%</small>", share);
      if (store.hours[h] != 0) {
        out.printf("<div class=\"v%d\" style=\"height:%lldpx\"></div>", h / 6 + 1,
                   static_cast<long long>(bar(store.hours[h], 150, scale)));
      }
      out.put("</td>\n");
    }
  } else {
    for (int q = 0; q < kHourSlots; ++q) {
      out.put("<td align=\"center\" valign=\"bottom\">");
      if (store.hours[q] != 0) {
        out.printf("<div class=\"v%d\" style=\"width:4px;height:%lldpx\"></div>", q / 24 + 1,
                   static_cast<long long>(bar(store.hours[q], 150, scale)));
      }
      out.put("</td>\n");
    }
  }
  out.put("</tr>\n<tr>\n");
  for (int h = 0; h < 24; ++h) {
    out.printf(store.quarter ? "<th colspan=\"4\">%d</th>\n" : "<th>%d</th>\n", h);
  }
  out.put("</tr>\n</table>\n</div>\n\n");
}

int32_t ranked_value(const Store& store, const user& u) {
  switch (store.ranking) {
    case kRankWords: return u.words;
    case kRankLetters: return u.letters;
    case kRankLines: break;
  }
  return u.lines;
}

void photo_cell(const Store& store, PageWriter& out, const user& u) {
  if (store.photo_size != 0) {
    out.put("<td class=\"tdphoto\"><a href=\"");
    printattr(out, u.photo);
    out.put("\"><img src=\"");
    printattr(out, u.photo);
    out.printf("\" class=\"imgphoto\" width=\"%d\" height=\"%d\" alt=\"\" style=\"border: 0\" /></a></td>",
               store.photo_size, store.photo_size);
  } else {
    out.put("<td class=\"tdphoto\"><img src=\"");
    printattr(out, u.photo);
    out.put("\" class=\"imgphoto\" alt=\"\" /></td>");
  }
}

void ranked_row(const Store& store, PageWriter& out, int rank, const user& u, bool photo_column) {
  out.printf("<tr><td>%d</td><td>", rank);
  nick(out, u);
  out.printf("</td><td>%d</td><td class=\"oneline\">", ranked_value(store, u));
  for (int p = 0; p < kPeriods; ++p) {
    if (u.periods[p] == 0) continue;
    out.printf("<div class=\"h%d\" style=\"width:%lldpx\"></div>", p + 1,
               static_cast<long long>(bar(u.periods[p], 100, u.lines)));
  }
  int32_t average = u.lines != 0 ? u.letters / u.lines : 0;
  out.printf("</td><td>%d</td><td><div class=\"hm\" style=\"width:%dpx\"></div></td><td>\"", average,
             average);
  printhtml(out, u.quote.view());
  out.put("\"</td>");
  if (shows_last_seen(store)) write_last_seen(store, out, u);
  if (photo_column && !u.photo.empty()) photo_cell(store, out, u);
  out.put("</tr>\n");
}

// The users each ranking section shows.
struct Chosen {
  explicit Chosen(const UserTable& users)
      : ranked(kRanked, users),
        by_period(kPeriods, Best(kRankedByPeriod, users)),
        by_counter(kCounters, Best(1, users)) {}
  Best ranked;
  std::vector<Best> by_period;
  std::vector<Best> by_counter;
};

// One pass over the records for every section: a pass for each would read
// them all from memory again on a big channel. The records ahead start
// loading, all their lines, since each visit reads most of them.
Chosen choose_users(const Store& store) {
  Chosen c(store.users);
  const int32_t n = store.users.nbusers();
  constexpr int32_t kAhead = 4;
  for (int32_t id = 0; id < n; ++id) {
    if (id + kAhead < n) {
      const char* next = reinterpret_cast<const char*>(&store.users[id + kAhead]);
      for (size_t at = 0; at < sizeof(user); at += 64) __builtin_prefetch(next + at);
    }
    const user& u = store.users[id];
    c.ranked.offer(id, ranked_value(store, u));
    for (int p = 0; p < kPeriods; ++p) c.by_period[p].offer(id, u.periods[p]);
    for (int k = 0; k < kCounters; ++k) c.by_counter[k].offer(id, u.counts[k]);
  }
  return c;
}

void topusers(const Store& store, PageWriter& out, bool photo_column, const Best& best) {
  out.printf("<div id=\"loquax_topusers\">\n<h2>%s</h2>\n", L(store, "TOPUSERS"));
  out.printf("<table>\n<tr><th></th><th>%s</th><th>%s</th><th>%s</th><th colspan=\"2\">%s</th><th>%s</th>\n",
             L(store, "NICK"), store.ranking == kRankLines ? L(store, "NBLINES") : "rank", L(store, "HOURS"),
             L(store, "AVGLETTERS"), L(store, "QUOTE"));
  if (shows_last_seen(store)) write_last_seen_heading(store, out);
  if (photo_column) out.put("<th></th>");
  out.put("</tr>");
  for (size_t rank = 0; rank < best.size(); ++rank) {
    ranked_row(store, out, static_cast<int>(rank) + 1, store.users[best.id(rank)], photo_column);
  }
  out.put("</table>\n");
  // Everyone not shown is left out, whatever their lines.
  auto left = static_cast<int32_t>(store.users.nbusers() - best.size());
  if (left > 0) {
    out.put("<p>");
    out.printf(L(store, "OTHERS"), left);
    out.put("</p>\n");
  }
  out.put("</div>\n\n");
}

void topuserstime(const Store& store, PageWriter& out, const std::vector<Best>& best) {
  out.printf("<div id=\"loquax_topuserstime\">\n<h2>%s</h2>\n", L(store, "TOPUSERSTIME"));
  out.put("<table>\n<tr><th></th>");
  for (int p = 0; p < kPeriods; ++p) {
    out.printf("<th colspan=\"2\">%s %d-%d</th>", L(store, "HOURS"), kFirstHour[p], kFirstHour[p] + 5);
  }
  out.put("</tr>\n");
  for (size_t row = 0; row < kRankedByPeriod; ++row) {
    out.printf("<tr><td>%d</td>", static_cast<int>(row) + 1);
    for (int p = 0; p < kPeriods; ++p) {
      if (row >= best[p].size()) {
        out.put("<td></td><td></td>");
        continue;
      }
      const user& u = store.users[best[p].id(row)];
      out.put("<td>");
      nick(out, u);
      out.printf("</td><td>%d</td>", u.periods[p]);
    }
    out.put("</tr>\n");
  }
  out.put("</table>\n</div>\n\n");
}

// A section of the kept samples, newest first: its division, its title and
// the heads of its two columns (both from the catalogue), then a row for
// each sample, whose cells between the first "<td>" and the last "</td>"
// cells(i) writes.
template <typename Cells>
void samples(const Store& store, PageWriter& out, const char* division, const char* title, const char* who,
             const char* what, int32_t seen, Cells cells) {
  out.printf("<div id=\"loquax_%s\">\n<h2>%s</h2>\n", division, L(store, title));
  out.printf("<table>\n<tr><th>%s</th><th>%s</th></tr>\n", L(store, who), L(store, what));
  for (int i = (seen < kSamples ? seen : kSamples) - 1; i >= 0; --i) {
    out.put("<tr><td>");
    cells(i);
    out.put("</td></tr>\n");
  }
  out.put("</table>\n</div>\n\n");
}

void randtopics(const Store& store, PageWriter& out) {
  samples(store, out, "randtopics", "RANDTOPICS", "CHANGEDBY", "NEWTOPIC", store.nbtopics, [&](int i) {
    printhtml(out, store.topics[i].nick.view());
    out.put("</td><td>\"");
    printhtml(out, store.topics[i].text.view());
    out.put("\"");
  });
}

void randurls(const Store& store, PageWriter& out) {
  samples(store, out, "randurls", "RANDURLS", "POSTEDBY", "POSTEDURL", store.nburls, [&](int i) {
    printhtml(out, store.urls[i].nick.view());
    out.put("</td><td>\"<a href=\"");
    printattr(out, store.urls[i].url.view());
    out.put("\">");
    printhtml(out, store.urls[i].text.view());
    out.put("</a>\"");
  });
}

void topwords(const Store& store, PageWriter& out) {
  out.printf("<div id=\"loquax_topwords\">\n<h2>%s</h2>\n", L(store, "TOPWORDS"));
  out.printf("<table>\n<tr><th></th><th>%s</th><th>%s</th></tr>\n", L(store, "WORD"),
             L(store, "OCCURRENCES"));
  for (int i = 0; i < kTopWords; ++i) {
    const topword& t = store.topwords[i];
    if (t.nb == 0) continue;
    out.printf("<tr><td>%d</td><td>\"", i + 1);
    out.put(t.word.view());
    out.printf("\"</td><td>%d</td></tr>\n", t.nb);
  }
  out.put("</table>\n</div>\n\n");
}

void bignumbers(const Store& store, PageWriter& out, const std::vector<Best>& best) {
  out.printf("<div id=\"loquax_bignumbers\">\n<h2>%s</h2>\n", L(store, "BIGNUMBERS"));
  out.printf("<table>\n<tr><th>%s</th><th>%s</th><th>%s</th></tr>\n", L(store, "NICK"),
             L(store, "NUMBERS"), L(store, "NBLINES"));
  for (int k = 0; k < kCounters; ++k) {
    if (best[k].size() == 0) continue;
    const user& u = store.users[best[k].id(0)];
    out.put("<tr><td>");
    nick(out, u);
    out.printf("</td><td>%s</td><td>%d</td></tr>", L(store, counters[k]), u.counts[k]);
  }
  out.put("</table>\n</div>\n\n");
}

}  // namespace

void write_sections(const Store& store, PageWriter& out, bool photo_column) {
  legend(store, out);
  lastdays(store, out);
  tophours(store, out);
  write_history(store, out);
  write_week_map(store, out);
  const Chosen chosen = choose_users(store);
  topusers(store, out, photo_column, chosen.ranked);
  topuserstime(store, out, chosen.by_period);
  randtopics(store, out);
  randurls(store, out);
  if (store.top_words) topwords(store, out);
  bignumbers(store, out, chosen.by_counter);
}

}  // namespace loquax
