#!/usr/bin/env node
// Renders a loquax statistics page in Chromium once per theme and checks
// that each theme really styles it:
//   - the theme's style sheet is the one in force (body colours as the CSS
//     file sets them, not the browser's defaults);
//   - the four period classes have four clearly different colours, the same
//     for the horizontal (.hN) and the vertical (.vN) bars;
//   - every bar renders at the size the page gives inline, the other side
//     being non-zero; the period bars of one ranking cell sit side by side
//     on one line and the bars of one day or hour cell stack without gaps.
// A full-page screenshot per theme goes into the output directory.
//
// usage: node check_themes.mjs PAGE OUTDIR [--themes DIR] [--only NAME[,NAME...]]
//
// The themes checked are those that PAGE links to. Their CSS files (and the
// badge images) are taken from DIR; without --themes, from the page's own
// directory when it holds them, else from the repository's themes/.
// Chromium is $CHROMIUM, or `chromium` / `chromium-browser` found on PATH.
// Exit status: 0 when every theme passes, 1 when one fails, 2 on bad usage
// or when the browser cannot be started.

import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function usage(msg) {
  if (msg) console.error(msg);
  console.error('usage: node check_themes.mjs PAGE OUTDIR [--themes DIR] [--only NAME[,NAME...]]');
  process.exit(2);
}

function parseArgs(argv) {
  const pos = [];
  let themesDir = null;
  let only = null;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--themes') {
      if (++i >= argv.length) usage('--themes needs a directory');
      themesDir = argv[i];
    } else if (a === '--only') {
      if (++i >= argv.length) usage('--only needs theme names');
      only = argv[i].split(',').filter(Boolean);
    } else if (a.startsWith('--')) {
      usage(`unknown option ${a}`);
    } else {
      pos.push(a);
    }
  }
  if (pos.length !== 2) usage();
  return { page: path.resolve(pos[0]), outDir: path.resolve(pos[1]), themesDir, only };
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

// The page is ISO-8859-1 (or another single-byte charset): handle it as
// latin1 so that every byte comes back out unchanged.
const LINK_RE = /<link\b[^>]*>/gi;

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

function stripComments(css) {
  return css.replace(/\/\*[\s\S]*?\*\//g, '');
}

// The last value that a rule for plain `body` gives to `prop`.
function bodyDeclaration(css, prop) {
  let value = null;
  for (const m of stripComments(css).matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const selectors = m[1].split(',').map((s) => s.trim());
    if (!selectors.includes('body')) continue;
    for (const decl of m[2].split(';')) {
      const i = decl.indexOf(':');
      if (i < 0) continue;
      if (decl.slice(0, i).trim().toLowerCase() === prop) {
        value = decl.slice(i + 1).replace(/!important/i, '').trim();
      }
    }
  }
  return value;
}

// Runs inside the page: measures everything the checks need.
function measure() {
  const px = (style, prop) => {
    const m = (style || '').match(new RegExp(`(?:^|;)\\s*${prop}\\s*:\\s*(-?\\d+)px`, 'i'));
    return m ? Number(m[1]) : null;
  };
  const cs = (el) => getComputedStyle(el);
  const out = { errors: [], colours: {}, bars: 0 };

  // Colour of each period class, taken from a bar on the page, or from a
  // probe inside the section where such a bar would stand.
  const classes = ['h1', 'h2', 'h3', 'h4', 'v1', 'v2', 'v3', 'v4', 'hm'];
  for (const c of classes) {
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

  const rect = (el) => el.getBoundingClientRect();
  const bars = document.querySelectorAll('#loquax .h1, #loquax .h2, #loquax .h3, #loquax .h4, '
    + '#loquax .hm, #loquax .v1, #loquax .v2, #loquax .v3, #loquax .v4');
  for (const el of bars) {
    out.bars++;
    const style = el.getAttribute('style');
    const w = px(style, 'width');
    const h = px(style, 'height');
    const r = rect(el);
    const where = `${el.className}[style="${style}"] in #${el.closest('[id]')?.id}`;
    const s = cs(el);
    if (s.display === 'none' || s.visibility !== 'visible') {
      out.errors.push(`${where} is not displayed`);
      continue;
    }
    if (w !== null && Math.abs(r.width - w) > 0.5) {
      out.errors.push(`${where} is ${r.width}px wide, not ${w}px`);
    }
    if (h !== null && Math.abs(r.height - h) > 0.5) {
      out.errors.push(`${where} is ${r.height}px high, not ${h}px`);
    }
    if (w === null && !(r.width > 0)) out.errors.push(`${where} has no width`);
    if (h === null && !(r.height > 0)) out.errors.push(`${where} has no height`);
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
        out.errors.push(`a vertical bar sticks out of its cell in #${cell.closest('[id]')?.id}`);
        break;
      }
      if (i > 0) {
        const p = rect(stack[i - 1]);
        if (Math.abs(p.bottom - r.top) > 1) {
          out.errors.push(`vertical bars in a cell of #${cell.closest('[id]')?.id} do not stack `
            + `(${p.left},${p.bottom} then ${r.left},${r.top})`);
          break;
        }
      }
    }
  }

  const body = cs(document.body);
  out.body = { bg: body.backgroundColor, color: body.color };
  const main = document.getElementById('loquax');
  out.hasMain = !!main;
  return out;
}

// Turns a CSS colour into the browser's computed form (or null).
function normaliseColour(value) {
  const probe = document.createElement('span');
  probe.style.color = '';
  probe.style.color = value;
  if (!probe.style.color) return null;
  document.body.appendChild(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}

function rgb(text) {
  const m = (text || '').match(/rgba?\(([^)]*)\)/);
  if (!m) return null;
  const parts = m[1].split(/[,\s/]+/).filter(Boolean).map(Number);
  if (parts.length === 4 && parts[3] === 0) return null; // transparent
  return parts.slice(0, 3);
}

function distance(a, b) {
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Two period colours closer than this are too hard to tell apart.
const MIN_COLOUR_DISTANCE = 40;

async function checkTheme(browser, workDir, html, name, outDir) {
  const problems = [];
  const cssPath = path.join(workDir, `${name}.css`);
  let css = '';
  try {
    css = fs.readFileSync(cssPath, 'latin1');
  } catch {
    return { ok: false, line: `missing ${name}.css` };
  }

  const file = path.join(workDir, `page-${name}.html`);
  fs.writeFileSync(file, pageForTheme(html, name), 'latin1');

  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const failed = [];
  page.on('requestfailed', (req) => {
    if (path.basename(new URL(req.url()).pathname) === `${name}.css`) failed.push(req.url());
  });
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  if (failed.length) problems.push(`${name}.css failed to load`);

  const m = await page.evaluate(measure);
  if (!m.hasMain) problems.push('the page has no #loquax division');

  // The theme is in force: body colours are the ones its CSS file sets.
  const bgDecl = bodyDeclaration(css, 'background-color');
  const colorDecl = bodyDeclaration(css, 'color');
  if (!bgDecl) {
    problems.push(`${name}.css sets no background-color for body`);
  } else {
    const want = await page.evaluate(normaliseColour, bgDecl);
    if (!want) problems.push(`${name}.css: body background-color "${bgDecl}" is not a colour`);
    else if (m.body.bg !== want) problems.push(`body background is ${m.body.bg}, the theme sets ${want}`);
  }
  if (!rgb(m.body.bg)) problems.push('body background is the browser default (transparent)');
  if (colorDecl) {
    const want = await page.evaluate(normaliseColour, colorDecl);
    if (want && m.body.color !== want) problems.push(`body colour is ${m.body.color}, the theme sets ${want}`);
  }

  // Four distinct period colours, shared by horizontal and vertical bars.
  const periods = [];
  for (let p = 1; p <= 4; p++) {
    const h = m.colours[`h${p}`];
    const v = m.colours[`v${p}`];
    const c = rgb(h.bg);
    if (!c) problems.push(`.h${p} has no background colour`);
    if (!rgb(v.bg)) problems.push(`.v${p} has no background colour`);
    if (h.bg !== v.bg) problems.push(`.h${p} (${h.bg}) and .v${p} (${v.bg}) differ`);
    periods.push(c);
  }
  for (let i = 0; i < 4; i++) {
    for (let j = i + 1; j < 4; j++) {
      if (periods[i] && periods[j] && distance(periods[i], periods[j]) < MIN_COLOUR_DISTANCE) {
        problems.push(`periods ${i + 1} and ${j + 1} have too similar colours `
          + `(rgb(${periods[i]}) and rgb(${periods[j]}))`);
      }
    }
  }
  if (!rgb(m.colours.hm.bg) && m.colours.hm.image === 'none') problems.push('.hm has no background');
  if (m.bars === 0) problems.push('the page has no bars to measure');
  problems.push(...m.errors.slice(0, 3));
  if (m.errors.length > 3) problems.push(`and ${m.errors.length - 3} more bar faults`);

  await page.screenshot({ path: path.join(outDir, `${name}.png`), fullPage: true });
  await page.close();

  if (problems.length) return { ok: false, line: problems.join('; ') };
  const hex = periods.map((c) => '#' + c.map((x) => x.toString(16).padStart(2, '0')).join(''));
  return { ok: true, line: `body ${m.body.bg}, periods ${hex.join(' ')}, ${m.bars} bars` };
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

  let themesDir = args.themesDir;
  if (!themesDir) {
    const beside = path.dirname(args.page);
    themesDir = fs.existsSync(path.join(beside, `${themes[0]}.css`))
      ? beside : path.join(here, '..', '..', 'themes');
  }
  themesDir = path.resolve(themesDir);

  const exe = findChromium();
  if (!exe) usage('no Chromium: put chromium on PATH or set CHROMIUM');

  try {
    fs.mkdirSync(args.outDir, { recursive: true });
  } catch (e) {
    usage(`can't create output directory "${args.outDir}": ${e.message}`);
  }
  // The page is checked the way it is published: a copy of its directory
  // (pictures included) with the style sheets and badge images beside it.
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'loquax-themes-'));
  for (const d of fs.readdirSync(path.dirname(path.resolve(args.page)), { withFileTypes: true })) {
    if (d.isDirectory()) {
      fs.cpSync(path.join(path.dirname(path.resolve(args.page)), d.name), path.join(workDir, d.name), { recursive: true });
    }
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
    for (const name of themes) {
      let r;
      try {
        r = await checkTheme(browser, workDir, html, name, args.outDir);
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
