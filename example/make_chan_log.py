#!/usr/bin/env python3
"""Writes chan.log, the #loquax channel as the IRC client logs it: its
quieter first years in passing, then a week in full.

    python3 make_chan_log.py [OUTPUT]      (default: chan.log beside this script)

The conversation is put together from the phrase templates below by a small
xorshift generator with a fixed seed, so every run on every machine writes
the same bytes. The years before the week are Latin-1 text, a few names
carrying accented letters as single raw bytes; the client writes the week
in UTF-8, as a log that changed charset does.
"""

import datetime
import os
import sys

CHANNEL = "#loquax"
FIRST_DAY = datetime.date(2026, 11, 2)  # a Monday
DAYS = 7                                # so six day changes
ARCHIVE_FIRST = datetime.date(2022, 9, 5)  # the channel's first day, a Monday
# the client was off for these days (from, to): no day changes, then a
# new log opened
ARCHIVE_BREAKS = [(datetime.date(2024, 7, 29), datetime.date(2024, 8, 11)),
                  (datetime.date(2025, 12, 22), datetime.date(2026, 1, 4))]
WDAY = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTH = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


class Rng:
    """xorshift64*: the same numbers everywhere, unlike a library generator
    whose algorithm may change between versions."""

    def __init__(self, seed):
        self.s = seed or 1

    def next(self):
        x = self.s
        x ^= (x >> 12)
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= (x >> 27)
        self.s = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        return (self.next() >> 11) % n

    def chance(self, percent):
        return self.below(100) < percent

    def choice(self, seq):
        return seq[self.below(len(seq))]

    def weighted(self, pairs):
        total = sum(w for _, w in pairs)
        r = self.below(total)
        for item, w in pairs:
            if r < w:
                return item
            r -= w
        return pairs[-1][0]


R = Rng(20261102)

# nick, status ('@' op, '%' half-op, '+' voice, '' none), activity, user@host
PEOPLE = [
    ("alice", "@", 60, "~alice@loquax/developer/alice"),
    ("bob_k", "@", 45, "~bob@loquax/developer/bob-k"),
    ("carol", "+", 40, "~carol@cpc91-oxf14-2-0-cust318.example.net"),
    ("dmitri", "", 30, "dmitri@188-32-117-9.broadband.example.com"),
    ("eve_", "", 14, "~eve@unaffiliated/eve"),
    ("frank", "+", 26, "~frank@loquax/translator/frank"),
    ("gus", "", 16, "~gus@c-73-15-220-41.hsd1.example.net"),
    ("hannah", "", 22, "~hannah@unaffiliated/hannahb"),
    ("ivo", "", 12, "ivo@dsl-84-12-41-7.example.org"),
    ("jules", "", 18, "~jules@2a01-e34-ec1b-de0.ipv6.example.fr"),
    ("kasia", "+", 24, "~kasia@loquax/translator/kasia"),
    ("lena", "", 10, "~lena@gateway/web/session/ip.81.4.110.2"),
    ("marco", "", 20, "~marco@host-93-41-11-205.example.it"),
    ("nadia", "", 9, "~nadia@unaffiliated/nadia"),
    ("oskar", "", 15, "oskar@c83-250-11-6.bredband.example.se"),
    ("pita", "", 8, "~pita@gateway/web/session/ip.203.0.113.7"),
    ("quinn", "%", 10, "~quinn@loquax/helper/quinn"),
    ("Ren\xe9e", "", 11, "~renee@lns-bzn-41-82-65-12-88.adsl.example.fr"),
    ("tom&jerry", "", 13, "~tj@cartoon.example.net"),
    ("ubik", "", 7, "~ubik@ks3000391.example.eu"),
    ("vera", "", 9, "~vera@unaffiliated/vera"),
    ("wes", "", 6, "~wes@pool-71-191-8-30.example.com"),
    ("yuki", "", 12, "~yuki@softbank126-11-20-3.example.jp"),
    ("zoltan", "", 10, "~zoltan@catv-89-135-90-4.example.hu"),
]
BOT = ("CommitBot", "+", 0, "bot@loquax/bot/commitbot")
SPAMMER = ("cheap_watches_4u", "", 0, "~shop@203.0.113.66")
STATUS = {p[0]: p[1] for p in PEOPLE + [BOT, SPAMMER]}
HOST = {p[0]: p[3] for p in PEOPLE + [BOT, SPAMMER]}
ACTIVE = [(p[0], p[2]) for p in PEOPLE]
OPS = [p[0] for p in PEOPLE if p[1] == "@"]

THEMES = ["default", "biseau", "blue", "dark", "damier", "grayscale", "marigold", "nordvik",
          "retrograph", "duskline", "orvane"]
LANGS = [("French", "fr"), ("German", "de"), ("Spanish", "es"), ("Polish", "pl"), ("Finnish", "fi"),
         ("Italian", "it"), ("Dutch", "nl"), ("Russian", "ru"), ("Estonian", "et")]
FILES = ["parser.cc", "config.cc", "words.cc", "users.cc", "sections.cc", "frame.cc", "catalogue.cc",
         "photos.cc", "main.cc"]
SECTIONS = ["last days", "hourly activity", "big numbers", "most used words", "random topics",
            "random urls", "ranking by period", "top users"]
FOODS = ["pizza", "ramen", "soup", "a sandwich", "pierogi", "curry", "falafel", "pasta"]
DRINKS = ["coffee", "tea", "mate", "hot chocolate"]


def bug():
    return "#%d" % (120 + R.below(380))


def ver():
    return R.choice(["0.69", "0.69.1", "0.70", "0.70-rc1", "0.70-rc2"])


def commit_id():
    return "%07x" % (R.next() >> 36)


def paste():
    scheme = "https" if R.chance(35) else "http"
    return scheme + "://paste.example.org/p/%s" % "".join(R.choice("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789")
                                                  for _ in range(6))


def fill(text, cast):
    """Replaces the slots of a template: {A}, {B}, {C} are people of the
    scene, the others are drawn afresh at each use."""
    slots = {
        "theme": lambda: R.choice(THEMES),
        "theme2": lambda: R.choice(THEMES),
        "lang": lambda: R.choice(LANGS)[0],
        "code": lambda: R.choice(LANGS)[1],
        "file": lambda: R.choice(FILES),
        "section": lambda: R.choice(SECTIONS),
        "bug": bug,
        "ver": ver,
        "n": lambda: str(2 + R.below(40)),
        "big": lambda: str(10000 + R.below(900000)),
        "pct": lambda: str(3 + R.below(90)),
        "food": lambda: R.choice(FOODS),
        "drink": lambda: R.choice(DRINKS),
        "paste": paste,
        "sha": commit_id,
    }
    out = text
    for k, v in cast.items():
        out = out.replace("{%s}" % k, v)
    for k, f in slots.items():
        while "{%s}" % k in out:
            out = out.replace("{%s}" % k, f(), 1)
    return out


# Scenes: who speaks (A, B, C: distinct people of the scene; "*A" marks an
# action) and what. They are played in order, with the time running on.
SCENES = [
    [("A", "morning all"), ("B", "morning {A}"), ("C", "o/")],
    [("A", "good morning :)"), ("B", "hi {A}, {drink} is ready?"), ("A", "second cup already")],
    [("A", "hey"), ("B", "hey {A}")],
    [("A", "anyone around who knows the theme files?"), ("B", "{A}: depends on the question :)"),
     ("A", "the bars in {theme} are one pixel too short in the hourly chart"),
     ("B", "that's the border, the style sheet adds it after the height is set"),
     ("A", "so box-sizing: border-box would fix it?"), ("B", "probably, try it and send a patch")],
    [("A", "has anyone tried {theme} on a phone?"), ("B", "{A}: yes, the ranking table is wider than the screen"),
     ("A", "hmm, I thought it had a max-width"), ("B", "it does, but the photo column pushes it out"),
     ("C", "the photo column only appears when somebody has a photo"), ("B", "right, and on our page everybody does"),
     ("A", "ok, I'll open a bug :)")],
    [("A", "{paste} <- my config, why does the page have no words section?"),
     ("B", "{A}: top_words is after the input line, so it was off while the log was read"),
     ("A", "oh! the order matters?"), ("B", "every line runs when it is read, it's a script, not a settings file"),
     ("A", "that explains a lot. thanks!")],
    [("A", "is it normal that the parser skips my logs from last year?"), ("B", "{A}: what does it say with debug : normal?"),
     ("A", "line {big} is too long, skipping"), ("A", "a lot of those"),
     ("B", "someone pasted a whole stack trace on one line, I bet"),
     ("A", "ha, yes, that was {C}"), ("C", "guilty :(")],
    [("A", "I'm translating the big numbers section to {lang}, what is a \"monologue\" exactly?"),
     ("B", "five lines or more in a row from the same person"), ("A", "and the counter goes up once per run?"),
     ("B", "once per run, however long it gets"), ("A", "ok, that helps with the wording")],
    [("A", "{lang} catalogue is done: {paste}"), ("B", "{A}: \\o/ thanks!"),
     ("C", "does it need a different charset?"), ("A", "no, the page converts it to UTF-8"),
     ("B", "I'll merge it tonight")],
    [("A", "the word list counts \"caf\xe9\" as one word now"), ("B", "on a UTF-8 page \xe9 is a letter like any other"),
     ("A", "every script?"), ("B", "every Unicode letter, with its accents"),
     ("C", "so Bj\xf6rn is \"bj\xf6rn\" at last :)"), ("A", "welcome back, Bj\xf6rn")],
    [("A", "why does the hourly table look so flat?"), ("B", "{A}: do you have quarter : yes?"),
     ("A", "yes"), ("B", "then every bar is a quarter hour and the scale is the busiest one"),
     ("A", "ah, that makes sense")],
    [("A", "build fails on {file} with the new compiler"), ("B", "{A}: which error?"),
     ("A", "{paste}"), ("B", "that's a missing include, <cstring>"), ("A", "yep, that fixes it"),
     ("B", "please send it, with a line in the changelog")],
    [("A", "should the URL section show https links too?"),
     ("B", "with links : anywhere it does, and the first link of any line counts"),
     ("A", "that's most links these days"),
     ("C", "and a page without the keyword stays as it was"),
     ("B", "right, old pages don't change"), ("A", "ok, closing {bug}")],
    [("A", "what's the status of {bug}?"), ("B", "{A}: waiting for a test case"),
     ("A", "I can write one tonight"), ("B", "great, a small log is enough")],
    [("A", "lunch, back in an hour"), ("B", "enjoy"), ("A", "{food} today")],
    [("A", "brb"), ("A", "back")],
    [("A", "lol"), ("B", "{A}: what?"), ("A", "the random quote for {C} on our page is \"I never make typos\""),
     ("C", "it's a true statement!"), ("B", "hahaha")],
    [("A", "new page is up: http://stats.example.org/loquax/"), ("B", "{A}: nice, {theme2} looks good"),
     ("C", "why am I the one who is \"often sad :(\"?"), ("A", "you type :( a lot, {C}"),
     ("C", "no I don't :("), ("B", "...")],
    [("A", "why does my nick appear twice in the ranking?"), ("B", "{A}: once with a capital letter?"),
     ("A", "yes"), ("B", "nicks are compared byte for byte, A and a are two people"),
     ("A", "I'll stop using the web client then")],
    [("A", "tests pass here, {n} of them"), ("B", "{A}: with the sanitizers?"),
     ("A", "with the sanitizers, yes"), ("B", "good, then I'm tagging rc2")],
    [("A", "release checklist: changelog, catalogue check, themes, tarball"), ("B", "{A}: I'll do the themes"),
     ("C", "I'll read the changelog"), ("A", "thanks all")],
    [("A", "is there a way to merge two logs into one page?"), ("B", "two input lines before the output line"),
     ("A", "and the order?"), ("B", "oldest first, or the last days chart gets confused"),
     ("A", "nice, thanks")],
    [("A", "anyone else getting ping timeouts today?"), ("B", "the server had a netsplit an hour ago"),
     ("A", "ah, that explains it")],
    [("A", "is the page valid XHTML?"), ("B", "{A}: it should be, there's a validator link at the bottom"),
     ("A", "the validator complains about &nbsp; in my header file"),
     ("B", "that's your header, not ours :) use &#160; instead"), ("A", "ok!")],
    [("A", "how do I put a <b> in the page title?"), ("B", "{A}: you can't, the title is plain text"),
     ("A", "even with a header file?"), ("B", "with a header file you write the whole head yourself, so yes")],
    [("A", "if (lines < 5 && runs > 0) ... is that the monologue test?"),
     ("B", "{A}: no, it's == 5, exactly when the run reaches five"),
     ("A", "ah so >= would count every line after"), ("B", "exactly")],
    [("A", "the R&D folks at work want weekly pages"), ("B", "{A}: a cron job and one output line per week"),
     ("A", "and keep the old pages?"), ("B", "name each page with the date, the program doesn't care")],
    [("*A", "is looking at the {section} code"), ("B", "{A}: careful, it bites")],
    [("*A", "hands {B} a {drink}"), ("B", "thanks {A} :)")],
    [("*A", "waves"), ("B", "hi {A}")],
    [("A", "git pull && make && ./loquax ~/.loquax -> segfault"), ("B", "{A}: backtrace?"),
     ("A", "{paste}"), ("B", "that's the photo list, a nick without a picture at the end of the file"),
     ("A", "yes, the last line has only a nick"), ("B", "fixed in master, pull again"),
     ("A", "works now, thanks!")],
    [("A", "weather here: rain, rain, rain"), ("B", "sunny here, sorry {A}"), ("C", "snow!")],
    [("A", "are we doing a release party?"), ("B", "virtual {drink} for everyone"),
     ("*C", "raises a mug")],
    [("A", "the {lang} translation has a typo in the footer"), ("B", "{A}: patches welcome :)"),
     ("A", "fine, fine, sending one")],
    [("A", "good night all"), ("B", "night {A}"), ("C", "gn")],
    [("A", "going home, see you tomorrow"), ("B", "bye {A}")],
    [("A", "did you see the review at https://lwn.example.net/Articles/9812/ ?"),
     ("B", "{A}: yes! they liked the themes"), ("C", "and they spelled the name right this time"),
     ("A", "https://lwn.example.net/Articles/9812/#comments is fun too :)")],
    [("A", "is there a man page?"), ("B", "man loquax, if you installed it"),
     ("A", "ah, it was in /usr/local"), ("B", "that's where make install puts it")],
    [("A", "do the themes work without the logo block?"), ("B", "yes, logo : no just leaves the empty div out"),
     ("C", "{theme} looks better without it anyway")],
    [("A", "why are there only 5 topics on the page?"), ("B", "it keeps five at random, the newest first"),
     ("A", "random? so two runs give different pages?"), ("B", "yes, the quotes too")],
    [("A", "what does \"ranking : letters\" do?"), ("B", "{A}: ranks people by the letters they typed instead of lines"),
     ("A", "so the long-winded win"), ("C", "{A}: I'd be first then :)")],
]

# Longer turns: one person alone for five to twelve lines.
MONOLOGUES = [
    ["ok, so here's the plan for 0.70", "1. the parser fixes from {B}", "2. the {lang} catalogue",
     "3. the two new themes, {theme} and {theme2}", "4. man page updates",
     "I'd like to tag rc1 on wednesday", "rc2 on friday if nothing breaks", "objections?"],
    ["I spent the evening on {bug}", "it's not the parser at all", "the log has CR LF line ends",
     "and the last line has no line end", "so the last message was counted with its CR",
     "which made it a question mark test on the wrong byte", "fixed, with a test", "I need a drink now"],
    ["quick review of the {lang} catalogue:", "- the header line reads well", "- \"big numbers\" is too literal",
     "- the counters need the nick first, like the English ones", "- two keys are missing, the build says which",
     "otherwise great work!"],
    ["argh", "the CI box is out of disk again", "someone uploaded {big} lines of logs as test data",
     "please, small fixtures", "a dozen lines show a bug just as well", "deleting it now"],
    ["story time", "my first IRC client logged everything in one giant file", "eight years of it",
     "{big} lines", "this program read it in under a second", "that's when I started sending patches"],
    ["release notes draft: {paste}", "highlights:", "the four message forms are all tested now",
     "nick changes are counted for the old nick", "new themes", "translations: {lang} and more",
     "read it and tell me what I forgot"],
    ["so I benchmarked the parser against wc -l", "same file, {big} lines, warm cache",
     "wc -l is still faster, obviously", "but we're within a small factor now",
     "most of the time goes into the word trie", "with top_words : no it's much closer",
     "numbers in {paste}"],
    ["translators, a favour please:", "check your catalogue against the English one",
     "the counters changed a bit for 0.70", "\"is often sad :(\" got its smiley back",
     "and the kick line names both people now", "ping me or {B} when you're done", "thanks <3"],
    ["I finally read the XHTML the program writes", "it's actually clean",
     "every quote goes through the escaping, so & < > are safe",
     "the nicks aren't escaped though", "which is fine, a nick can't hold < or >",
     "but tom&jerry makes the validator cry", "sorry tom :)"],
    ["home at last", "the train was {n} minutes late", "again", "third time this week",
     "anyway", "what did I miss?"],
    ["hmm", "the kick counter is off by one on our page", "no wait", "the kicker is counted for the kick",
     "and the victim for being kicked", "so bob_k has all the kicks", "of course he does", "never mind :)"],
]

FILLER = [
    "heh", "yes", "no", "maybe", "+1", "thanks!", "ok", "indeed", "agreed", "hmm", ":)", "nice!", "ok :)",
    "oops", "makes sense", "I'll look into it", "same here", "right", "not sure", "let me check", "haha",
    "that's odd", "works for me", "wow", "oh no :(", "so true", "good point", "later", "yay!",
    "any news?", "really?", "who broke the build?", "is it friday yet?",
]

TOPICS = [
    "loquax: channel statistics from your logs | 0.69.1 is out | http://loquax.example.org/ | be nice",
    "loquax 0.70-rc1 ready for testing | translators wanted | http://loquax.example.org/ | no pastes, use a pastebin",
    "loquax 0.70 released! http://loquax.example.org/news/0.70 | bugs -> http://bugs.example.org/loquax",
    "loquax 0.70 | new themes: nordvik & duskline | \u2665 to all translators | http://loquax.example.org/",
    "weekend mode \u2615 | loquax 0.70 | logs or it didn't happen",
]

QUITS = ["Quit: Leaving", "Ping timeout: 240 seconds", "Read error: Connection reset by peer",
         "Quit: going home", "Remote host closed the connection", "Quit: reboot for kernel update",
         "Quit: zzz", "Client Quit"]
PARTS = ["", "off to bed", "bye", "work calls"]
HOUR_WEIGHT = [3, 2, 1, 1, 0, 0, 1, 3, 6, 8, 9, 9, 8, 9, 9, 10, 10, 11, 13, 15, 16, 15, 12, 7]


class Log:
    def __init__(self):
        self.lines = []
        self.h = 0
        self.m = 0
        self.present = set()
        self.renamed = {}  # nick -> nick in use

    def at(self, h, m):
        # the clock never runs backwards within a day
        if (h, m) > (self.h, self.m):
            self.h, self.m = h, m

    def tick(self, most=2):
        # most lines follow within the same minute or the next one
        r = R.below(100)
        self.m += 0 if r < 50 else 1 if r < 85 or most < 2 else most
        if self.m >= 60:
            self.h, self.m = self.h + self.m // 60, self.m % 60
        if self.h > 23:
            self.h, self.m = 23, 59

    def put(self, text):
        self.lines.append("%02d:%02d %s" % (self.h, self.m, text))

    def raw(self, text):
        self.lines.append(text)

    def name(self, nick):
        return self.renamed.get(nick, nick)

    def say(self, nick, text, marks):
        n = self.name(nick)
        status = STATUS.get(nick, "")
        if status:
            mark = status
        else:
            mark = " " if marks else ""
        self.put("<%s%s> %s" % (mark, n, text))

    def act(self, nick, text):
        self.put(" * %s %s" % (self.name(nick), text))

    def join(self, nick):
        self.present.add(nick)
        self.put("-!- %s [%s] has joined %s" % (self.name(nick), HOST[nick], CHANNEL))

    def leave(self, nick):
        self.present.discard(nick)
        if R.chance(60):
            self.put("-!- %s [%s] has quit [%s]" % (self.name(nick), HOST[nick], R.choice(QUITS)))
        else:
            self.put("-!- %s [%s] has left %s [%s]" % (self.name(nick), HOST[nick], CHANNEL, R.choice(PARTS)))
        self.renamed.pop(nick, None)

    def nick_change(self, nick, new):
        self.put("-!- %s is now known as %s" % (self.name(nick), new))
        if new == nick:
            self.renamed.pop(nick, None)
        else:
            self.renamed[nick] = new

    def topic(self, nick, text):
        self.put("-!- %s changed the topic of %s to: %s" % (self.name(nick), CHANNEL, text))

    def mode(self, what, setter):
        self.put("-!- mode/%s [%s] by %s" % (CHANNEL, what, setter))

    def kick(self, victim, kicker, reason):
        self.present.discard(victim)
        self.put("-!- %s was kicked from %s by %s [%s]" % (self.name(victim), CHANNEL, kicker, reason))


def date_text(d):
    return "%s %s %02d %d" % (WDAY[d.weekday()], MONTH[d.month - 1], d.day, d.year)


def stamp(d, h, m, s):
    return "%s %s %02d %02d:%02d:%02d %d" % (WDAY[d.weekday()], MONTH[d.month - 1], d.day, h, m, s, d.year)


def pick_people(log, k):
    """k distinct people, the more active ones more often, preferring those
    in the channel."""
    chosen = []
    while len(chosen) < k:
        nick = R.weighted(ACTIVE)
        if nick in chosen:
            continue
        if nick not in log.present and R.chance(85):
            continue
        chosen.append(nick)
    return chosen


def ensure_present(log, nick):
    if nick not in log.present:
        log.join(nick)
        log.tick(1)


def play_scene(log, scene, marks):
    roles = sorted({who.lstrip("*") for who, _ in scene})
    cast_nicks = pick_people(log, len(roles))
    cast = {role: log.name(n) for role, n in zip(roles, cast_nicks)}
    who_is = dict(zip(roles, cast_nicks))
    for who, text in scene:
        nick = who_is[who.lstrip("*")]
        ensure_present(log, nick)
        line = fill(text, cast)
        if who.startswith("*"):
            log.act(nick, line)
        else:
            log.say(nick, line, marks)
        log.tick(2)


def play_monologue(log, lines, marks):
    nick, other = pick_people(log, 2)
    ensure_present(log, nick)
    cast = {"A": log.name(nick), "B": log.name(other)}
    for text in lines:
        log.say(nick, fill(text, cast), marks)
        log.tick(1)


def commit(log, marks):
    ensure_present(log, BOT[0])
    author = R.choice(["alice", "bob_k", "carol", "quinn", "kasia", "frank"])
    what = R.choice(["parser: count the last line without a line feed",
                     "themes: {theme}: fix the bar heights",
                     "catalogue: update the {lang} texts",
                     "words: fold upper case before the trie",
                     "photos: a nick without a picture keeps its record",
                     "config: report the line number of a bad keyword",
                     "tests: add a fixture for kicks and nick changes",
                     "sections: escape & < > in quotes and topics"])
    log.say(BOT[0], fill("http://git.example.org/loquax/commit/{sha} %s: %s" % (author, what), {}), marks)


def spam_scene(log, marks):
    spammer = SPAMMER[0]
    log.join(spammer)
    log.tick(0)
    log.say(spammer, "BEST WATCHES CHEAP!!! visit http://watches.example.com/?ref=irc now", marks)
    log.tick(0)
    log.say(spammer, "http://watches.example.com/sale <<< 90% OFF >>> limited time!!!", marks)
    log.tick(0)
    op = R.choice([o for o in OPS if o in log.present] or OPS)
    ensure_present(log, op)
    log.mode("+b *!*@203.0.113.66", op)
    log.kick(spammer, op, "spam")
    log.tick(1)
    ensure_present(log, "carol")
    log.say("carol", "thanks %s" % op, marks)


RECENT = []


def fits(scene, hour):
    """Greetings in the morning, lunch at noon, good night in the evening."""
    first = scene[0][1] if isinstance(scene[0], tuple) else scene[0]
    if "morning" in first:
        return 6 <= hour < 12
    if "lunch" in first:
        return 11 <= hour < 15
    if "night" in first or "going home" in first or "home at last" in first:
        return hour >= 17
    return True


def fresh(choices, spacing, hour):
    """A random item that suits the hour and was not among the last picks,
    so that the same scene does not come back too soon."""
    while True:
        item = R.choice(choices)
        if id(item) not in RECENT and fits(item, hour):
            break
    RECENT.append(id(item))
    del RECENT[:-spacing]
    return item


def day(log, index, marks, events):
    """One day of the channel: people arrive in the morning, scenes follow
    one another with more of them in the evening, people leave at night.
    events maps a time of day to a function that plays a scene of its own."""
    budget = [560, 600, 640, 720, 650, 420, 380][index]  # lines, roughly
    # when the scenes of the day begin, sorted; a scene has about four lines
    starts = []
    scale = sum(HOUR_WEIGHT) * 4
    for h in range(24):
        share = HOUR_WEIGHT[h] * budget * 1000 // scale
        for _ in range(share // 1000 + (R.below(1000) < share % 1000)):
            starts.append((h, R.below(60), None))
    starts += [(h, m, f) for (h, m), f in events.items()]
    starts.sort(key=lambda x: (x[0], x[1], x[2] is None))
    first_of_day = True
    for h, m, scripted in starts:
        log.at(h, m)
        if first_of_day and h >= 7:
            first_of_day = False
            for nick, _ in ACTIVE:
                if nick not in log.present and R.chance(35):
                    log.join(nick)
                    log.tick(3)
        if scripted:
            scripted()
            log.tick(3)
            continue
        r = R.below(1000)
        if r < 30:
            play_monologue(log, fresh(MONOLOGUES, 4, log.h), marks)
        elif r < 110:
            commit(log, marks)
        elif r < 150:
            log.say(pick_people(log, 1)[0], R.choice(FILLER), marks)
        elif r < 175:
            nick = R.weighted(ACTIVE)
            if nick in log.present:
                log.leave(nick)
            else:
                log.join(nick)
        elif r < 190:
            nick = pick_people(log, 1)[0]
            if nick in log.renamed:
                log.nick_change(nick, nick)
            else:
                log.nick_change(nick, nick + R.choice(["|away", "_", "|lunch", "`", "|work"]))
        elif r < 200:
            op = R.choice(OPS)
            who = R.weighted(ACTIVE)
            if op in log.present and who in log.present and who != op:
                what = {"@": "+o", "%": "+h"}.get(STATUS[who], "+v")
                log.mode("%s %s" % (what, log.name(who)), log.name(op))
        else:
            play_scene(log, fresh(SCENES, 20, log.h), marks)
        log.tick(3)
    # late at night most people leave
    for nick in sorted(log.present):
        if nick != BOT[0] and R.chance(30):
            log.at(23, 30 + R.below(29))
            log.leave(nick)


def release(log, marks):
    log.topic("alice", TOPICS[2])
    log.say("alice", "0.70 is tagged and uploaded: http://loquax.example.org/news/0.70", marks)
    log.say("bob_k", "\\o/ \U0001f389", marks)
    ensure_present(log, "carol")
    log.say("carol", "congratulations everyone! f\xe9licitations, \u043f\u043e\u0437\u0434\u0440\u0430\u0432\u043b\u044f\u044e, "
            "\u304a\u3081\u3067\u3068\u3046", marks)
    ensure_present(log, "frank")
    log.act("frank", "opens a bottle of something bubbly \U0001f37e")


def op_request(log, marks):
    ensure_present(log, "tom&jerry")
    log.say("tom&jerry", "hey alice, can I be op? I promise to kick only bob_k", marks)
    ensure_present(log, "alice")
    log.say("alice", "tom&jerry: no :)", marks)
    log.kick("tom&jerry", "alice", "ask again next year")
    log.tick(1)
    log.join("tom&jerry")
    log.say("tom&jerry", "worth a try!", marks)


def relay(log):
    # a bridged relay shows some lines in its own bracket style
    log.put("<>  yuki<->  the relay to the other network works again \u2713")
    log.put("<>>> yuki<<<< and it keeps the nicks, nice")


def netsplit(log):
    log.put("-!- Netsplit hub.example.net <-> leaf.example.org quits: ivo, lena, pita")
    log.tick(1)
    log.put("-!- Netsplit over, joins: ivo, lena, pita")


def archive():
    """The lines of the years before the week: a conversation on some days,
    more of them as the channel grew, fewer at weekends. The client logs a
    day change every midnight, except in the breaks, after which it opens
    the log anew. Its own generator leaves the week's lines as they were."""
    global R
    week_rng, R = R, Rng(20220905)
    log = Log()
    span = (FIRST_DAY - ARCHIVE_FIRST).days
    hours = [(h, w) for h, w in enumerate(HOUR_WEIGHT) if w]
    d = ARCHIVE_FIRST
    log.raw("--- Log opened %s" % stamp(d, 10, 12, 5))
    off = False
    while d < FIRST_DAY:
        if any(a <= d <= b for a, b in ARCHIVE_BREAKS):
            if not off:
                log.raw("--- Log closed %s" % stamp(d - datetime.timedelta(days=1), 23, 50, 2))
            off = True
            d += datetime.timedelta(days=1)
            continue
        if off:
            log.raw("--- Log opened %s" % stamp(d, 9, 15, 0))
            off = False
        elif d != ARCHIVE_FIRST:
            log.raw("--- Day changed %s" % date_text(d))
        log.h = log.m = 0
        grown = (d - ARCHIVE_FIRST).days / span
        chance = 12 + int(50 * grown) - (8 if d.weekday() >= 5 else 0)
        if R.chance(chance):
            starts = sorted((R.weighted(hours), R.below(60)) for _ in range(1 + R.below(1 + int(4 * grown))))
            for h, m in starts:
                log.at(h, m)
                play_scene(log, fresh(SCENES, 20, log.h), False)
                log.tick(3)
        d += datetime.timedelta(days=1)
    log.raw("--- Log closed %s" % stamp(d - datetime.timedelta(days=1), 23, 59, 59))
    R = week_rng
    del RECENT[:]
    return log.lines


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "chan.log")
    earlier = archive()
    log = Log()
    d = FIRST_DAY
    log.raw("--- Log opened %s" % stamp(d, 8, 58, 12))
    log.at(8, 58)
    log.join("alice")
    log.put("-!- Topic for %s: %s" % (CHANNEL, TOPICS[0]))
    log.mode("+o alice", "ChanServ")
    for nick in ("bob_k", "carol", "quinn", "frank", BOT[0]):
        log.tick(1)
        log.join(nick)
    for index in range(DAYS):
        marks = index < 3  # the client showed a blank for people without status until it was set up anew
        if index:
            d = d + datetime.timedelta(days=1)
            log.raw("--- Day changed %s" % date_text(d))
            log.h = log.m = 0
        if index == 3:
            # the client restarts with other settings on Thursday morning
            log.raw("--- Log closed %s" % stamp(d, 6, 2, 41))
            log.raw("--- Log opened %s" % stamp(d, 6, 4, 3))
            log.at(6, 4)
            log.join("alice")
            log.put("-!- Topic for %s: %s" % (CHANNEL, TOPICS[1]))
        events = {
            1: {(9, 30): lambda: log.topic("alice", TOPICS[1])},
            2: {(10, 5): lambda: log.mode("+h quinn", "alice"), (16, 40): lambda: spam_scene(log, marks)},
            3: {(11, 2): lambda: release(log, marks)},
            4: {(13, 15): lambda: log.topic("bob_k", TOPICS[3]), (19, 47): lambda: op_request(log, marks),
                (21, 12): lambda: relay(log)},
            5: {(12, 0): lambda: log.topic("quinn", TOPICS[4]), (15, 33): lambda: netsplit(log)},
        }.get(index, {})
        day(log, index, marks, events)
    log.raw("--- Log closed %s" % stamp(d, 23, 59, 58))
    with open(out_path, "wb") as f:
        for line in earlier:
            f.write(line.encode("latin-1") + b"\n")
        for line in log.lines:
            f.write(line.encode("utf-8") + b"\n")


if __name__ == "__main__":
    main()
