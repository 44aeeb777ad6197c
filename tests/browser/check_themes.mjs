#!/usr/bin/env node
// Renders a loquax statistics page in Chromium with every theme, on a
// desktop (1280 px) and on a phone (360 px), each in the light and in the
// dark colour scheme, and checks that each theme really styles it:
//   - the theme's style sheet is the one in force (body colours as the CSS
//     file sets them for that scheme, not the browser's defaults); a theme
//     with a dark-scheme block (default must have one) turns dark there;
//   - the four period classes have four colours a reader tells apart (a
//     CIEDE2000 distance of at least 20 between any two), the same for the
//     horizontal (.hN) and the vertical (.vN) bars;
//   - every text on the page contrasts at least 4.5:1 with what is painted
//     behind it (measured on the rendered page, gradients included);
//   - each shade of the week map is painted on its cells in the colour the
//     theme gives it, not in that of a rule for table cells that outweighs
//     it (a zebra of rows and columns);
//   - every bar renders at the size the page gives inline, the other side
//     being non-zero; the period bars of one ranking cell sit side by side
//     on one line and the bars of one day or hour cell stack without gaps;
//   - no text of a table cell overlaps the text of another cell of its row,
//     also with the widest figures and the longest texts;
//   - nothing is wider than the viewport: the page does not scroll sideways
//     and no section scrolls inside, also once the longest texts a page can
//     hold (50-byte nicks, 100-byte quotes, topics and URLs, long words and
//     channel names, without a blank) are put into its cells, which must
//     wrap them;
//   - on the phone the page is laid out at the phone's width, not zoomed
//     out, with body text of at least 12 px. A page without a viewport line
//     (one of `charset : language`) gets the one a UTF-8 page has.
// A full-page screenshot per theme and view goes into the output directory;
// --docs DIR also writes the pictures of the README into DIR.
//
// usage: node check_themes.mjs PAGE OUTDIR [--themes DIR] [--only NAME[,NAME...]] [--docs DIR]
//                              [--expect-text TEXT]...
//
// --expect-text (which may be repeated) also checks that the page, as the
// browser decoded it in the charset it declares, shows TEXT (given in
// UTF-8): accented letters of a log that loquax-import converted, say.
//
// The themes checked are those that PAGE links to. Their CSS files (and the
// badge images) are taken from DIR; without --themes, from the page's own
// directory when it holds them, else from the repository's themes/.
// Chromium is $CHROMIUM, or `chromium` / `chromium-browser` found on PATH.
// LOQUAX_CHECK_ALL=1 lists every text of too low a contrast, not only three.
// Exit status: 0 when every theme passes, 1 when one fails, 2 on bad usage
// or when the browser cannot be started.

import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import {
  contrast, deficiencies, deltaE2000, hex, luminance, over, parseColour, simulate,
} from './colour.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// The viewport line of the built-in head of a UTF-8 page.
const VIEWPORT_LINE = '<meta name="viewport" content="width=device-width, initial-scale=1" />';

// The classes of the week map's cells, from no lines to the busiest.
const SHADES = ['shade0', 'shade1', 'shade2', 'shade3', 'shade4', 'shade5'];

// Two period colours closer than this are too hard to tell apart.
const MIN_DELTA_E = 20;
// WCAG AA for body text.
const MIN_CONTRAST = 4.5;
const MIN_PHONE_FONT_PX = 12;

const VIEWS = [
  { name: 'desktop', width: 1280, height: 900, mobile: false, scheme: 'light' },
  { name: 'phone', width: 360, height: 740, mobile: true, scheme: 'light' },
  { name: 'desktop-dark', width: 1280, height: 900, mobile: false, scheme: 'dark' },
  { name: 'phone-dark', width: 360, height: 740, mobile: true, scheme: 'dark' },
];

// The pictures of the README: the default theme's first screen, and on the
// desktop its history sections from the first to the last there is.
const DOC_SHOTS = { desktop: 'example-page.png', 'phone-dark': 'example-phone-dark.png' };
const DOC_HISTORY = { view: 'desktop', file: 'example-history.png', ids: ['loquax_history', 'loquax_weekmap'] };

function usage(msg) {
  if (msg) console.error(msg);
  console.error('usage: node check_themes.mjs PAGE OUTDIR [--themes DIR] [--only NAME[,NAME...]] [--docs DIR] [--expect-text TEXT]...');
  process.exit(2);
}

function parseArgs(argv) {
  const pos = [];
  const opts = { themesDir: null, only: null, docsDir: null, texts: [] };
  const takes = { '--themes': 'themesDir', '--only': 'only', '--docs': 'docsDir' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (takes[a] || a === '--expect-text') {
      if (++i >= argv.length) usage(`${a} needs a value`);
      if (a === '--expect-text') opts.texts.push(argv[i]);
      else opts[takes[a]] = argv[i];
    } else if (a.startsWith('--')) {
      usage(`unknown option ${a}`);
    } else {
      pos.push(a);
    }
  }
  if (pos.length !== 2) usage();
  if (opts.only) opts.only = opts.only.split(',').filter(Boolean);
  if (opts.docsDir) opts.docsDir = path.resolve(opts.docsDir);
  return { page: path.resolve(pos[0]), outDir: path.resolve(pos[1]), ...opts };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir || '.', name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// The page is ISO-8859-1 (or another single-byte charset, or UTF-8): handle
// it as latin1 so that every byte comes back out unchanged.
const LINK_RE = /<link\b[^>]*>/gi;
const VIEWPORT_RE = /<meta\s+name="viewport"[^>]*>/i;

function attr(tag, name) {
  const m = tag.match(new RegExp(`\\b${name}\\s*=\\s*("([^"]*)"|'([^']*)')`, 'i'));
  return m ? (m[2] ?? m[3]) : null;
}

function styleLinks(html) {
  const links = [];
  for (const m of html.matchAll(LINK_RE)) {
    const rel = (attr(m[0], 'rel') || '').toLowerCase().split(/\s+/);
    const href = attr(m[0], 'href');
    if (!rel.includes('stylesheet') || !href) continue;
    const name = attr(m[0], 'title') || path.basename(href).replace(/\.css$/i, '');
    links.push({ tag: m[0], href, name });
  }
  return links;
}

// A copy of the page whose preferred style sheet is the one of `name`;
// every other theme link becomes an alternate.
function pageForTheme(html, name) {
  return html.replace(LINK_RE, (tag) => {
    const rel = attr(tag, 'rel');
    if (!rel || !rel.toLowerCase().split(/\s+/).includes('stylesheet')) return tag;
    const href = attr(tag, 'href') || '';
    const title = attr(tag, 'title') || path.basename(href).replace(/\.css$/i, '');
    const want = title === name ? 'stylesheet' : 'alternate stylesheet';
    return tag.replace(/\brel\s*=\s*("[^"]*"|'[^']*')/i, `rel="${want}"`);
  });
}

// The page as a phone gets it: with a viewport line.
function pageForPhone(html, viewportLine) {
  if (VIEWPORT_RE.test(html)) return html;
  return html.replace(/<head>\n?/i, (head) => `${head}${viewportLine}\n`);
}

function stripComments(css) {
  return css.replace(/\/\*[\s\S]*?\*\//g, '');
}

// The rules of a style sheet, each with the media condition around it
// (null at the top level): { media, selectors, decls: [[prop, value]] }.
function cssRules(css) {
  const rules = [];
  const text = stripComments(css).replace(/@import[^;]*;/g, '');
  let i = 0;
  const block = (media) => {
    while (i < text.length) {
      const open = text.indexOf('{', i);
      const close = text.indexOf('}', i);
      if (close >= 0 && (open < 0 || close < open)) {
        i = close + 1;
        return;
      }
      if (open < 0) return;
      const prelude = text.slice(i, open).trim();
      i = open + 1;
      if (prelude.startsWith('@media')) {
        block(prelude.slice(6).trim());
        continue;
      }
      const end = text.indexOf('}', i);
      const body = text.slice(i, end < 0 ? text.length : end);
      i = end < 0 ? text.length : end + 1;
      const decls = [];
      for (const d of body.split(';')) {
        const c = d.indexOf(':');
        if (c > 0) decls.push([d.slice(0, c).trim().toLowerCase(), d.slice(c + 1).replace(/!important/i, '').trim()]);
      }
      rules.push({ media, selectors: prelude.split(',').map((s) => s.trim()), decls });
    }
  };
  block(null);
  return rules;
}

// Runs inside the page: the last value that a rule for plain `body` whose
// media condition holds gives to each of `props`.
function bodyDeclarations({ rules, props }) {
  const out = {};
  for (const r of rules) {
    if (!r.selectors.includes('body')) continue;
    if (r.media && !window.matchMedia(r.media).matches) continue;
    for (const [p, v] of r.decls) if (props.includes(p)) out[p] = v;
  }
  return out;
}

// Runs inside the page: for each week-map shade of `shades`, the
// background colour that the theme's rules naming its class give it (the
// last whose media condition holds), in the browser's computed form, or
// null when they give none; its cells on the page, and those of them
// painted in another colour, with the first such colour.
function shadeColours({ rules, shades }) {
  const computed = (value) => {
    const probe = document.createElement('span');
    probe.style.color = value;
    if (!probe.style.color) return null;
    document.getElementById('loquax_weekmap').appendChild(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  };
  const out = {};
  for (const shade of shades) {
    const named = new RegExp(`\\.${shade}$`);
    let declared = null;
    for (const r of rules) {
      if (!r.selectors.some((sel) => named.test(sel))) continue;
      if (r.media && !window.matchMedia(r.media).matches) continue;
      for (const [p, v] of r.decls) if (p === 'background-color' || p === 'background') declared = v;
    }
    const cells = [...document.querySelectorAll(`#loquax_weekmap td.${shade}`)];
    const want = declared && cells.length ? computed(declared) : null;
    const wrong = cells.map((c) => getComputedStyle(c).backgroundColor).filter((bg) => bg !== want);
    out[shade] = { want, declared, cells: cells.length, wrong: wrong.length, painted: wrong[0] };
  }
  return out;
}

// Turns a CSS colour into the browser's computed form (or null).
function normaliseColour(value) {
  const probe = document.createElement('span');
  probe.style.color = value;
  if (!probe.style.color) return null;
  document.body.appendChild(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}

// Runs inside the page: measures the colours, the bars and the widths.
function measure() {
  const px = (style, prop) => {
    const m = (style || '').match(new RegExp(`(?:^|;)\\s*${prop}\\s*:\\s*(-?\\d+)px`, 'i'));
    return m ? Number(m[1]) : null;
  };
  const cs = (el) => getComputedStyle(el);
  const rect = (el) => el.getBoundingClientRect();
  const where = (el) => `#${el.closest('[id]')?.id}`;
  const out = { errors: [], colours: {}, bars: 0 };

  // Colour of each period class, taken from a bar on the page, or from a
  // probe inside the section where such a bar would stand.
  for (const c of ['h1', 'h2', 'h3', 'h4', 'v1', 'v2', 'v3', 'v4', 'hm']) {
    let el = document.querySelector(`#loquax .${c}`);
    let probe = null;
    if (!el) {
      const host = document.querySelector(c[0] === 'v' ? '#loquax_lastdays td' : '#loquax_topusers')
        || document.getElementById('loquax') || document.body;
      probe = document.createElement('div');
      probe.className = c;
      host.appendChild(probe);
      el = probe;
    }
    const s = cs(el);
    out.colours[c] = { bg: s.backgroundColor, image: s.backgroundImage };
    if (probe) probe.remove();
  }

  const bars = document.querySelectorAll('#loquax .h1, #loquax .h2, #loquax .h3, #loquax .h4, '
    + '#loquax .hm, #loquax .v1, #loquax .v2, #loquax .v3, #loquax .v4');
  for (const el of bars) {
    out.bars++;
    const style = el.getAttribute('style');
    const w = px(style, 'width');
    const h = px(style, 'height');
    const r = rect(el);
    const name = `${el.className}[style="${style}"] in ${where(el)}`;
    const s = cs(el);
    if (s.display === 'none' || s.visibility !== 'visible') {
      out.errors.push(`${name} is not displayed`);
      continue;
    }
    if (w !== null && Math.abs(r.width - w) > 0.5) out.errors.push(`${name} is ${r.width}px wide, not ${w}px`);
    if (h !== null && Math.abs(r.height - h) > 0.5) out.errors.push(`${name} is ${r.height}px high, not ${h}px`);
    if (w === null && !(r.width > 0)) out.errors.push(`${name} has no width`);
    if (h === null && !(r.height > 0)) out.errors.push(`${name} has no height`);
  }

  // Period bars of one ranking cell: one line, left to right, no gaps.
  for (const cell of document.querySelectorAll('#loquax .oneline')) {
    const row = [...cell.children].filter((e) => /^h[1-4]$/.test(e.className)).map(rect);
    for (let i = 1; i < row.length; i++) {
      const a = row[i - 1];
      const b = row[i];
      if (Math.abs(a.top - b.top) > 1 || Math.abs(a.right - b.left) > 1) {
        out.errors.push(`bars in a .oneline cell are not side by side on one line `
          + `(${a.left},${a.top} ${a.width}x${a.height} then ${b.left},${b.top})`);
        break;
      }
    }
  }

  // Vertical bars of one cell: stacked, each right below the previous one,
  // inside the cell.
  const cells = new Set();
  for (const el of document.querySelectorAll('#loquax .v1, #loquax .v2, #loquax .v3, #loquax .v4')) {
    if (el.parentElement) cells.add(el.parentElement);
  }
  for (const cell of cells) {
    const stack = [...cell.children].filter((e) => /^v[1-4]$/.test(e.className));
    const cr = rect(cell);
    for (let i = 0; i < stack.length; i++) {
      const r = rect(stack[i]);
      if (r.left < cr.left - 0.5 || r.right > cr.right + 0.5 || r.bottom > cr.bottom + 0.5) {
        out.errors.push(`a vertical bar sticks out of its cell in ${where(cell)}`);
        break;
      }
      if (i > 0) {
        const p = rect(stack[i - 1]);
        if (Math.abs(p.bottom - r.top) > 1) {
          out.errors.push(`vertical bars in a cell of ${where(cell)} do not stack `
            + `(${p.left},${p.bottom} then ${r.left},${r.top})`);
          break;
        }
      }
    }
  }

  const body = cs(document.body);
  out.body = { bg: body.backgroundColor, color: body.color, fontSize: parseFloat(body.fontSize) };
  out.layoutWidth = document.documentElement.clientWidth;
  out.hasMain = !!document.getElementById('loquax');
  out.hasWeekMap = !!document.getElementById('loquax_weekmap');
  return out;
}

// Runs inside the page: the box in page coordinates around the sections of
// these ids that the page has, or null when it has none of them.
function sectionsBox(ids) {
  const boxes = ids.map((id) => document.getElementById(id)).filter(Boolean).map((el) => el.getBoundingClientRect());
  if (boxes.length === 0) return null;
  const left = Math.min(...boxes.map((b) => b.left));
  const top = Math.min(...boxes.map((b) => b.top));
  const right = Math.max(...boxes.map((b) => b.right));
  const bottom = Math.max(...boxes.map((b) => b.bottom));
  return { x: left + window.scrollX, y: top + window.scrollY, width: right - left, height: bottom - top };
}

// Runs inside the page: what is wider than the viewport, or scrolls inside.
function overflows(cells) {
  const out = [];
  const vw = document.documentElement.clientWidth;
  const sw = document.documentElement.scrollWidth;
  if (sw > vw + 1) out.push(`the page scrolls sideways (${sw}px wide in a ${vw}px viewport)`);
  for (const el of document.querySelectorAll('#loquax, #loquax > div')) {
    const name = el.id ? `#${el.id}` : `.${el.className}`;
    const r = el.getBoundingClientRect();
    if (r.left < -0.5 || r.right > vw + 0.5) out.push(`${name} reaches past the viewport (${r.left} to ${r.right})`);
    if (el.scrollWidth > el.clientWidth + 1) {
      out.push(`${name} scrolls sideways (${el.scrollWidth}px of content in ${el.clientWidth}px)`);
    }
  }
  for (const sel of cells) {
    const el = document.querySelector(sel);
    if (el && el.scrollWidth > el.clientWidth + 1) {
      out.push(`${sel} does not wrap its text (${el.scrollWidth}px of text in ${el.clientWidth}px)`);
    }
  }
  return out;
}

// Runs inside the page: where the text of a table cell overlaps the text
// of another cell of its row (a wide figure run into the nick beside it).
function overlappingCells() {
  const out = [];
  const textBoxes = (cell) => {
    const boxes = [];
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      boxes.push(...[...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0));
    }
    return boxes;
  };
  const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  for (const row of document.querySelectorAll('#loquax tr')) {
    const cells = [...row.children].filter((c) => c.checkVisibility()).map((c) => ({ c, boxes: textBoxes(c) }));
    for (let i = 0; i < cells.length; i++) {
      for (let j = i + 1; j < cells.length; j++) {
        if (!cells[i].boxes.some((a) => cells[j].boxes.some((b) => meet(a, b)))) continue;
        const text = (c) => `"${c.textContent.trim().slice(0, 20)}"`;
        out.push(`in #${row.closest('[id]')?.id}, the text of cell ${i + 1} ${text(cells[i].c)} overlaps `
          + `that of cell ${j + 1} ${text(cells[j].c)}`);
        if (out.length >= 3) return out;
      }
    }
  }
  return out;
}

// Runs inside the page: puts the longest texts a page can hold into its
// cells, and returns the selectors of those cells.
function fillWithLongTexts() {
  const word = (n, c = 'W') => c.repeat(n);
  const put = {
    '#loquax_header h1': `Statistics for #${word(80)} by ${word(40)}`,
    '#loquax_topusers tr:nth-child(2) td:nth-child(1)': '50',
    '#loquax_topusers tr:nth-child(2) td:nth-child(2)': word(50),
    '#loquax_topusers tr:nth-child(2) td:nth-child(3)': '2147483647',
    '#loquax_topusers tr:nth-child(2) td:nth-child(5)': '1999',
    '#loquax_topusers tr:nth-child(3) td:nth-child(2)': 'Ryozuki',
    '#loquax_topusers tr:nth-child(3) td:nth-child(3)': '55249',
    '#loquax_topusers tr:nth-child(2) td:nth-child(7)': `"${word(100)}"`,
    '#loquax_topuserstime tr:nth-child(2) td:nth-child(2)': word(50),
    '#loquax_topuserstime tr:nth-child(2) td:nth-child(3)': '2147483647',
    '#loquax_topuserstime tr:nth-child(2) td:nth-child(4)': word(50),
    '#loquax_topuserstime tr:nth-child(2) td:nth-child(5)': '2147483647',
    '#loquax_topuserstime tr:nth-child(3) td:nth-child(3)': '55249',
    '#loquax_topuserstime tr:nth-child(3) td:nth-child(4)': 'Ryozuki',
    '#loquax_randtopics tr:nth-child(2) td:nth-child(1)': word(50),
    '#loquax_randtopics tr:nth-child(2) td:nth-child(2)': `"${word(100)}"`,
    '#loquax_randurls tr:nth-child(2) td:nth-child(1)': word(50),
    '#loquax_randurls tr:nth-child(2) td:nth-child(2) a': `http://${word(93)}`,
    '#loquax_topwords tr:nth-child(2) td:nth-child(2)': `"${word(300, 'w')}"`,
    '#loquax_topemoji tr:nth-child(2) td:nth-child(2)': `:${word(32)}:`,
    '#loquax_topemoji tr:nth-child(2) td:nth-child(4)': word(50),
    '#loquax_bignumbers tr:nth-child(2) td:nth-child(1)': word(50),
    // The longest mark of a year the chart holds only part of (Estonian).
    '#loquax_history th.part': '2019 (osaliselt)',
  };
  const filled = [];
  for (const [sel, text] of Object.entries(put)) {
    const el = document.querySelector(sel);
    if (!el) continue;
    el.textContent = text;
    filled.push(sel.replace(/ a$/, ''));
  }
  return filled;
}

// Runs inside the page: every piece of visible text, with its colour and
// the boxes it covers in page coordinates.
function textRuns() {
  const runs = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = n.textContent.trim();
    const el = n.parentElement;
    if (!text || !el || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const boxes = [...range.getClientRects()].filter((r) => r.width >= 2 && r.height >= 4)
      .map((r) => ({ x: r.left + window.scrollX, y: r.top + window.scrollY, w: r.width, h: r.height }));
    if (boxes.length === 0) continue;
    const s = getComputedStyle(el);
    runs.push({ text: text.slice(0, 30), where: `${el.tagName.toLowerCase()} in #${el.closest('[id]')?.id}`,
      color: s.color, opacity: Number(s.opacity), boxes });
  }
  return runs;
}

// Runs inside the page: the colours behind each box, read from a
// screenshot of the page taken with all text hidden.
async function backgroundsUnder({ png, runs }) {
  const img = new Image();
  img.src = png;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.width;
  canvas.height = img.height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(img, 0, 0);
  const data = ctx.getImageData(0, 0, img.width, img.height).data;
  const at = (x, y) => {
    const i = (Math.min(img.height - 1, Math.round(y)) * img.width + Math.min(img.width - 1, Math.round(x))) * 4;
    return [data[i], data[i + 1], data[i + 2]];
  };
  return runs.map((run) => run.boxes.flatMap((b) => [0.15, 0.5, 0.85].flatMap((fx) => [0.3, 0.5, 0.7]
    .map((fy) => at(b.x + b.w * fx, b.y + b.h * fy)))));
}

const HIDE_TEXT = '*, *::before, *::after { color: transparent !important; text-shadow: none !important; '
  + '-webkit-text-stroke: 0 !important; caret-color: transparent !important; }';

// The lowest contrast of every text against what is behind it.
async function textContrast(page) {
  const runs = await page.evaluate(textRuns);
  await page.addStyleTag({ content: HIDE_TEXT });
  const shot = await page.screenshot({ fullPage: true, animations: 'disabled' });
  const backs = await page.evaluate(backgroundsUnder,
    { png: `data:image/png;base64,${shot.toString('base64')}`, runs });
  let worst = Infinity;
  const low = [];
  runs.forEach((run, i) => {
    const colour = parseColour(run.color);
    if (!colour) return;
    colour[3] *= run.opacity;
    let min = Infinity;
    let behind = null;
    for (const b of backs[i]) {
      const r = contrast(over(colour, b), b);
      if (r < min) {
        min = r;
        behind = b;
      }
    }
    worst = Math.min(worst, min);
    if (min < MIN_CONTRAST) low.push({ min, line: `"${run.text}" (${run.where}) ${hex(colour)} on ${hex(behind)}: ${min.toFixed(2)}:1` });
  });
  low.sort((a, b) => a.min - b.min);
  return { worst, low: low.map((l) => l.line), texts: runs.length };
}

// The smallest CIEDE2000 distance between two of the colours, as they are
// and as readers with each colour-vision deficiency see them.
function periodDistances(periods) {
  const min = (f) => {
    let m = Infinity;
    for (let i = 0; i < 4; i++) for (let j = i + 1; j < 4; j++) m = Math.min(m, deltaE2000(f(periods[i]), f(periods[j])));
    return m;
  };
  const out = { normal: min((c) => c) };
  for (const d of deficiencies) out[d] = min((c) => simulate(c, d));
  return out;
}

async function checkView(context, view, files, theme) {
  const problems = [];
  const page = await context.newPage();
  const failed = [];
  page.on('requestfailed', (req) => {
    if (path.basename(new URL(req.url()).pathname) === `${theme.name}.css`) failed.push(req.url());
  });
  const url = pathToFileURL(view.mobile ? files.phone : files.desktop).href;
  await page.goto(url, { waitUntil: 'load' });
  if (failed.length) problems.push(`${theme.name}.css failed to load`);

  const m = await page.evaluate(measure);
  if (!m.hasMain) problems.push('the page has no #loquax division');
  const shownText = await page.evaluate(() => document.body.innerText);
  for (const t of files.texts) {
    if (!shownText.includes(t)) problems.push(`the page does not show "${t}"`);
  }

  // The theme is in force: body colours are the ones its CSS file sets.
  const decl = await page.evaluate(bodyDeclarations, { rules: theme.rules, props: ['background-color', 'color'] });
  if (!decl['background-color']) {
    problems.push(`${theme.name}.css sets no background-color for body`);
  } else {
    const want = await page.evaluate(normaliseColour, decl['background-color']);
    if (!want) problems.push(`body background-color "${decl['background-color']}" is not a colour`);
    else if (m.body.bg !== want) problems.push(`body background is ${m.body.bg}, the theme sets ${want}`);
  }
  if (decl.color) {
    const want = await page.evaluate(normaliseColour, decl.color);
    if (want && m.body.color !== want) problems.push(`body colour is ${m.body.color}, the theme sets ${want}`);
  }
  const bodyBg = parseColour(m.body.bg);
  if (!bodyBg || bodyBg[3] === 0) problems.push('body background is the browser default (transparent)');
  if (view.scheme === 'dark' && theme.followsDark && bodyBg && luminance(bodyBg) > 0.1) {
    problems.push(`the dark scheme leaves the body light (${m.body.bg})`);
  }

  // Four period colours a reader tells apart, shared by both kinds of bar.
  const periods = [];
  for (let p = 1; p <= 4; p++) {
    const h = m.colours[`h${p}`];
    const v = m.colours[`v${p}`];
    const c = parseColour(h.bg);
    if (!c || c[3] === 0) problems.push(`.h${p} has no background colour`);
    if (!parseColour(v.bg)) problems.push(`.v${p} has no background colour`);
    if (h.bg !== v.bg) problems.push(`.h${p} (${h.bg}) and .v${p} (${v.bg}) differ`);
    periods.push(c);
  }
  let distances = null;
  if (periods.every(Boolean)) {
    distances = periodDistances(periods);
    for (let i = 0; i < 4; i++) {
      for (let j = i + 1; j < 4; j++) {
        const d = deltaE2000(periods[i], periods[j]);
        if (d < MIN_DELTA_E) {
          problems.push(`periods ${i + 1} and ${j + 1} have too similar colours `
            + `(${hex(periods[i])} and ${hex(periods[j])}: CIEDE2000 ${d.toFixed(1)}, less than ${MIN_DELTA_E})`);
        }
      }
    }
  }
  // Each shade of the week map painted in the theme's colour for it, not
  // in the colour of a rule for the table's cells that outweighs it.
  if (m.hasWeekMap) {
    const shades = await page.evaluate(shadeColours, { rules: theme.rules, shades: SHADES });
    for (const [shade, c] of Object.entries(shades)) {
      if (c.cells === 0) continue;
      if (c.declared === null) {
        problems.push(`${theme.name}.css gives .${shade} no background colour`);
      } else if (c.wrong > 0) {
        problems.push(`${c.wrong} of the ${c.cells} week-map cells of .${shade} are painted ${c.painted} `
          + `(the first), not the theme's shade ${c.want}`);
      }
    }
  }
  const hm = parseColour(m.colours.hm.bg);
  if ((!hm || hm[3] === 0) && m.colours.hm.image === 'none') problems.push('.hm has no background');
  if (m.bars === 0) problems.push('the page has no bars to measure');
  problems.push(...m.errors.slice(0, 3));
  if (m.errors.length > 3) problems.push(`and ${m.errors.length - 3} more bar faults`);

  if (view.mobile) {
    if (m.layoutWidth !== view.width) problems.push(`laid out ${m.layoutWidth}px wide on a ${view.width}px phone`);
    if (m.body.fontSize < MIN_PHONE_FONT_PX) problems.push(`body text is ${m.body.fontSize}px on a phone`);
  }
  problems.push(...(await page.evaluate(overflows, [])));
  problems.push(...(await page.evaluate(overlappingCells)));

  const shot = path.join(files.outDir, `${theme.name}-${view.name}.png`);
  await page.screenshot({ path: shot, fullPage: true });
  if (files.docsDir && theme.name === 'default' && DOC_SHOTS[view.name]) {
    await page.screenshot({ path: path.join(files.docsDir, DOC_SHOTS[view.name]) });
  }
  if (files.docsDir && theme.name === 'default' && view.name === DOC_HISTORY.view) {
    const clip = await page.evaluate(sectionsBox, DOC_HISTORY.ids);
    if (clip) await page.screenshot({ path: path.join(files.docsDir, DOC_HISTORY.file), clip, fullPage: true });
  }

  const c = await textContrast(page);
  const shown = process.env.LOQUAX_CHECK_ALL ? c.low.length : 3;
  problems.push(...c.low.slice(0, shown));
  if (c.low.length > shown) problems.push(`and ${c.low.length - shown} more texts below ${MIN_CONTRAST}:1`);

  // The longest texts, wrapped inside their cells.
  await page.reload({ waitUntil: 'load' });
  const cells = await page.evaluate(fillWithLongTexts);
  problems.push(...(await page.evaluate(overflows, cells)).map((p) => `with the longest texts, ${p}`));
  problems.push(...(await page.evaluate(overlappingCells)).map((p) => `with the longest texts, ${p}`));

  await page.close();
  return { problems, body: m.body.bg, periods, distances, contrast: c.worst, bars: m.bars };
}

async function checkTheme(contexts, workDir, html, viewportLine, name, dirs) {
  let css;
  try {
    css = fs.readFileSync(path.join(workDir, `${name}.css`), 'latin1');
  } catch {
    return { ok: false, line: `missing ${name}.css` };
  }
  const rules = cssRules(css);
  const followsDark = /prefers-color-scheme\s*:\s*dark/.test(stripComments(css));
  const theme = { name, rules, followsDark };
  const files = {
    desktop: path.join(workDir, `page-${name}.html`),
    phone: path.join(workDir, `page-${name}-phone.html`),
    texts: [],
    ...dirs,
  };
  const themed = pageForTheme(html, name);
  fs.writeFileSync(files.desktop, themed, 'latin1');
  fs.writeFileSync(files.phone, pageForPhone(themed, viewportLine), 'latin1');

  const problems = [];
  if (name === 'default' && !followsDark) problems.push('default.css does not follow prefers-color-scheme: dark');
  const results = {};
  for (const view of VIEWS) {
    const r = await checkView(contexts[view.name], view, files, theme);
    results[view.name] = r;
    problems.push(...r.problems.map((p) => `${view.name}: ${p}`));
  }
  if (followsDark && results.desktop.body === results['desktop-dark'].body) {
    problems.push('the dark scheme does not change the body background');
  }
  if (problems.length) return { ok: false, line: problems.join('; ') };
  const d = results.desktop;
  const dist = d.distances;
  const worst = Math.min(...Object.values(results).map((r) => r.contrast));
  const cvd = deficiencies.map((k) => `${k} ${dist[k].toFixed(0)}`).join(', ');
  return {
    ok: true,
    line: `body ${d.body}${followsDark ? ` (dark: ${results['desktop-dark'].body})` : ''}, `
      + `periods ${d.periods.map(hex).join(' ')} (CIEDE2000 at least ${dist.normal.toFixed(0)}; ${cvd}), `
      + `text contrast at least ${worst.toFixed(1)}:1, ${d.bars} bars, ${VIEWS.length} views`,
  };
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  let html;
  try {
    html = fs.readFileSync(args.page, 'latin1');
  } catch (e) {
    usage(`can't read page "${args.page}": ${e.message}`);
  }
  let themes = styleLinks(html).map((l) => l.name);
  if (args.only) themes = themes.filter((t) => args.only.includes(t));
  if (themes.length === 0) usage(`"${args.page}" links to no theme to check`);
  const viewportLine = VIEWPORT_LINE;
  if (!VIEWPORT_RE.test(html)) console.log('phone views: the page has no viewport line, given the one of a UTF-8 page');

  let themesDir = args.themesDir;
  if (!themesDir) {
    const beside = path.dirname(args.page);
    themesDir = fs.existsSync(path.join(beside, `${themes[0]}.css`)) ? beside : path.join(here, '..', '..', 'themes');
  }
  themesDir = path.resolve(themesDir);

  const exe = findChromium();
  if (!exe) usage('no Chromium: put chromium on PATH or set CHROMIUM');

  try {
    fs.mkdirSync(args.outDir, { recursive: true });
    if (args.docsDir) fs.mkdirSync(args.docsDir, { recursive: true });
  } catch (e) {
    usage(`can't create output directory: ${e.message}`);
  }
  // The page is checked the way it is published: a copy of its directory
  // (pictures included) with the style sheets and badge images beside it.
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'loquax-themes-'));
  const pageDir = path.dirname(args.page);
  for (const d of fs.readdirSync(pageDir, { withFileTypes: true })) {
    if (d.isDirectory()) fs.cpSync(path.join(pageDir, d.name), path.join(workDir, d.name), { recursive: true });
  }
  for (const f of fs.readdirSync(themesDir)) {
    if (/\.(css|png)$/i.test(f)) fs.copyFileSync(path.join(themesDir, f), path.join(workDir, f));
  }

  let browser;
  try {
    // launch() gives every run a fresh, throw-away profile directory.
    // Chromium will not start as root with its sandbox on; Playwright then
    // adds --no-sandbox itself.
    const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
    browser = await chromium.launch({
      executablePath: exe,
      headless: true,
      chromiumSandbox: !asRoot,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
  } catch (e) {
    fs.rmSync(workDir, { recursive: true, force: true });
    console.error(`can't start Chromium "${exe}": ${e.message.split('\n')[0]}`);
    process.exit(2);
  }

  let passed = 0;
  let failed = 0;
  try {
    const contexts = {};
    for (const v of VIEWS) {
      contexts[v.name] = await browser.newContext({
        viewport: { width: v.width, height: v.height }, isMobile: v.mobile, hasTouch: v.mobile,
        deviceScaleFactor: 1, colorScheme: v.scheme,
      });
    }
    for (const name of themes) {
      let r;
      try {
        r = await checkTheme(contexts, workDir, html, viewportLine, name, { outDir: args.outDir, docsDir: args.docsDir, texts: args.texts });
      } catch (e) {
        r = { ok: false, line: `error: ${e.message.split('\n')[0]}` };
      }
      if (r.ok) passed++;
      else failed++;
      console.log(`${r.ok ? 'ok  ' : 'FAIL'} ${name}: ${r.line}`);
    }
  } finally {
    await browser.close();
    fs.rmSync(workDir, { recursive: true, force: true });
  }
  console.log(`themes: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main();
