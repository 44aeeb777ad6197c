/*
 * Prints the statistics sections of a page as HTML tables, straight from the store to the
 * PageWriter. write_sections() fixes their order: first those that need only the channel's totals,
 * then those about people. choose_users() makes the choice of people once, in one pass, and the
 * sections receive its Best lists, whose ids index store.users. Titles and heads come from the
 * catalogue through L(), while nicks, topics and links pass through printhtml() or printattr().
 * The style classes h1, h2 and so on (lying bars) and v1, v2 and so on (standing bars) carry the
 * period's index plus one.
 */
#include "report/sections.h"

#include <cstdint>
#include <vector>

#include "analysis/emoji.h"
#include "report/calendar.h"
#include "report/catalogue.h"
#include "report/history_sections.h"
#include "report/ranking.h"

namespace loquax {

namespace {

// The hour each period starts at; a period is shown as ending five hours later, so index 1 reads
// 6-11.
constexpr int kFirstHour[kPeriods] = {0, 6, 12, 18};

// count × scale / total in 64 bits, so that no busy channel wraps a bar.
int64_t bar(int32_t count, int32_t scale, int32_t total) {
  // total must not be 0; the callers draw a bar only for a count that is not 0. The division
  // rounds down, so 1 of 400 at a scale of 150 gives 0 pixels.
  return int64_t{count} * scale / total;
}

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
  // The busiest day sets the scale for all of them: with a greatest total of 400, a period of 100
  // lines stands 37 pixels high (100 × 150 / 400).
  for (const daystat& d : store.lastdays) scale = d.total > scale ? d.total : scale;
  out.printf("<div id=\"loquax_lastdays\">\n<h2>%s</h2>\n<table>\n<tr>\n", L(store, "LASTDAYS"));
  // Index 0 comes last, in the rightmost column. The row of heads below counts down in the same
  // way, and the two loops must agree for the numbers to stand under their bars.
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
  // The greatest slot gets the full 150 pixels. With no activity the scale stays 0, which is
  // harmless because empty slots draw no bar.
  for (int32_t h : store.hours) scale = h > scale ? h : scale;
  out.printf("<div id=\"loquax_tophours\">\n<h2>%s</h2>\n<table>\n<tr>\n", L(store, "TOPHOURS"));
  // store.hours is read by the hour here and by the quarter of an hour in the other branch, so the
  // divisor for the period's class differs: hour 13 gives 13 / 6 + 1 = 3.
  if (!store.quarter) {
    for (int h = 0; h < 24; ++h) {
      // A channel without lines shows 0.0% in each column instead of dividing by zero.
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
        // Six hours are 24 quarters: slot 50, which is 12:30, gives 50 / 24 + 1 = 3, the same
        // class as hour 12 in the other branch.
        out.printf("<div class=\"v%d\" style=\"width:4px;height:%lldpx\"></div>", q / 24 + 1,
                   static_cast<long long>(bar(store.hours[q], 150, scale)));
      }
      out.put("</td>\n");
    }
  }
  out.put("</tr>\n<tr>\n");
  for (int h = 0; h < 24; ++h) {
    // With quarters, each hour's head spans its four slot columns. Both formats take the one int.
    out.printf(store.quarter ? "<th colspan=\"4\">%d</th>\n" : "<th>%d</th>\n", h);
  }
  out.put("</tr>\n</table>\n</div>\n\n");
}

void photo_cell(const Store& store, PageWriter& out, const user& u) {
  // With a size set, the picture is drawn as a square of that size and links to the photo itself;
  // with 0 it keeps its own size and has no link.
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

// The cells must follow the heads that topusers() writes, in the same order and under the same
// conditions, or the columns shift.
void ranked_row(const Store& store, PageWriter& out, int rank, const user& u, bool photo_column) {
  out.printf("<tr><td>%d</td><td>", rank);
  nick(out, u);
  out.printf("</td><td>%d</td><td class=\"oneline\">", ranked_value(store, u));
  for (int p = 0; p < kPeriods; ++p) {
    if (u.periods[p] == 0) continue;
    // The widths are shares of this user's own lines, not of the best user's: 30 lines of 120 give
    // 25 pixels.
    out.printf("<div class=\"h%d\" style=\"width:%lldpx\"></div>", p + 1,
               static_cast<long long>(bar(u.periods[p], 100, u.lines)));
  }
  // The average is a whole number, rounded down, and is also the bar's width in pixels: 1000
  // letters in 30 lines give 33. A user without lines gets 0.
  int32_t average = u.lines != 0 ? u.letters / u.lines : 0;
  out.printf("</td><td>%d</td><td><div class=\"hm\" style=\"width:%dpx\"></div></td>", average, average);
  if (!store.counts_only) {
    out.put("<td>\"");
    // The quotation marks are written even when there is no quote to show, so the cell stays and
    // the later columns keep their place.
    if (shows_quote(store, u)) printhtml(out, u.quote.view());
    out.put("\"</td>");
  }
  if (shows_first_seen(store)) write_first_seen(out, u);
  if (shows_last_seen(store)) write_last_seen(store, out, u);
  // A user without a photo gets no cell at all. This is the last column, so nothing after it
  // moves.
  if (photo_column && !u.photo.empty()) photo_cell(store, out, u);
  out.put("</tr>\n");
}

void topusers(const Store& store, PageWriter& out, bool photo_column, const Best& best) {
  out.printf("<div id=\"loquax_topusers\">\n<h2>%s</h2>\n", L(store, "TOPUSERS"));
  // Only the ranking by lines takes its head from the catalogue; by words or letters it is the
  // fixed "rank". The last head spans two cells, the average and its bar.
  out.printf("<table>\n<tr><th></th><th>%s</th><th>%s</th><th>%s</th><th colspan=\"2\">%s</th>", L(store, "NICK"),
             store.ranking == kRankLines ? L(store, "NBLINES") : "rank", L(store, "HOURS"), L(store, "AVGLETTERS"));
  if (!store.counts_only) out.printf("<th>%s</th>", L(store, "QUOTE"));
  out.put("\n");
  if (shows_first_seen(store)) write_first_seen_heading(store, out);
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
    // The catalogue's text is itself the format, so in each language it must take exactly one int.
    // With 120 users and 50 shown, it gets 70.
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
  // The table is written by rows while each list is a column, and it has kRankedByPeriod rows even
  // when every list is shorter.
  for (size_t row = 0; row < kRankedByPeriod; ++row) {
    out.printf("<tr><td>%d</td>", static_cast<int>(row) + 1);
    for (int p = 0; p < kPeriods; ++p) {
      // A list that has run out still fills its two cells, so the periods to its right stay under
      // their heads.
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
  // At most kSamples are kept, however many were seen. With 3 seen, i runs 2, 1, 0; with none it
  // starts at -1 and no row is written.
  for (int i = (seen < kSamples ? seen : kSamples) - 1; i >= 0; --i) {
    out.put("<tr><td>");
    cells(i);
    out.put("</td></tr>\n");
  }
  out.put("</table>\n</div>\n\n");
}

void randtopics(const Store& store, PageWriter& out) {
  // The lambda writes the boundary between the two cells itself, since samples() only opens the
  // first and closes the last.
  samples(store, out, "randtopics", "RANDTOPICS", "CHANGEDBY", "NEWTOPIC", shown_topics(store), [&](int i) {
    printhtml(out, store.topics[i].nick.view());
    out.put("</td><td>\"");
    printhtml(out, store.topics[i].text.view());
    out.put("\"");
  });
}

void randurls(const Store& store, PageWriter& out) {
  samples(store, out, "randurls", "RANDURLS", "POSTEDBY", "POSTEDURL", shown_urls(store), [&](int i) {
    printhtml(out, store.urls[i].nick.view());
    out.put("</td><td>\"<a href=\"");
    // The address stands inside quotation marks, so it needs printattr(); the visible text after
    // it needs only printhtml().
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
    // The number shown is the slot's place, not a count of rows, so an empty slot between used
    // ones would leave a gap in the numbering.
    if (t.nb == 0) continue;
    out.printf("<tr><td>%d</td><td>\"", i + 1);
    out.put(t.word.view());
    out.printf("\"</td><td>%d</td></tr>\n", t.nb);
  }
  out.put("</table>\n</div>\n\n");
}

void topemoji(const Store& store, PageWriter& out) {
  out.printf("<div id=\"loquax_topemoji\">\n<h2>%s</h2>\n", L(store, "TOPEMOJI"));
  out.printf("<table>\n<tr><th></th><th>%s</th><th>%s</th><th>%s</th></tr>\n", L(store, "EMOJI"),
             L(store, "OCCURRENCES"), L(store, "LASTUSED"));
  int rank = 0;
  for (const EmojiIndex::Entry& e : store.emoji.top(kTopEmoji)) {
    out.printf("<tr><td>%d</td><td>", ++rank);
    printhtml(out, emoji_shown(e.emoji));
    out.printf("</td><td>%d</td><td>", e.nb);
    printhtml(out, e.last);
    out.put("</td></tr>\n");
  }
  out.put("</table>\n</div>\n\n");
}

// The row of who used the most emoji, after the counters' rows.
void emoji_number(const Store& store, PageWriter& out, const Best& best) {
  // Best takes no value of 0 or less, so an empty list means that nobody used an emoji, and the
  // row is left out.
  if (best.size() == 0) return;
  const user& u = store.users[best.id(0)];
  out.put("<tr><td>");
  nick(out, u);
  out.printf("</td><td>%s</td><td>%d</td></tr>", L(store, "C_EMOJI"), u.emoji);
}

void bignumbers(const Store& store, PageWriter& out, const std::vector<Best>& best, const Best& by_emoji) {
  out.printf("<div id=\"loquax_bignumbers\">\n<h2>%s</h2>\n", L(store, "BIGNUMBERS"));
  out.printf("<table>\n<tr><th>%s</th><th>%s</th><th>%s</th></tr>\n", L(store, "NICK"),
             L(store, "NUMBERS"), L(store, "NBLINES"));
  for (int k = 0; k < kCounters; ++k) {
    // These lists hold one user at most, the first for that counter; a counter nobody scored on
    // has no row.
    if (best[k].size() == 0) continue;
    const user& u = store.users[best[k].id(0)];
    out.put("<tr><td>");
    nick(out, u);
    out.printf("</td><td>%s</td><td>%d</td></tr>", L(store, counters[k]), u.counts[k]);
  }
  if (shows_emoji(store)) emoji_number(store, out, by_emoji);
  out.put("</table>\n</div>\n\n");
}

}  // namespace

void write_sections(const Store& store, PageWriter& out, bool photo_column) {
  legend(store, out);
  lastdays(store, out);
  tophours(store, out);
  write_history(store, out);
  write_week_map(store, out);
  write_calendar(store, out);
  // The lists hold ids and a pointer to store.users, not copies, so the users must stay as they
  // are until the last section is written.
  const Chosen chosen = choose_users(store);
  topusers(store, out, photo_column, chosen.ranked);
  topuserstime(store, out, chosen.by_period);
  // A channel that must show no words keeps its counts alone.
  if (!store.counts_only) {
    randtopics(store, out);
    randurls(store, out);
    if (store.top_words) topwords(store, out);
    if (shows_emoji(store)) topemoji(store, out);
  }
  // This section shows nicks and counts but no text from the log, so it stays under counts_only.
  bignumbers(store, out, chosen.by_counter, chosen.by_emoji);
}

}  // namespace loquax
