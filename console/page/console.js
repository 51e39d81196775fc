// The console page: plain JavaScript over the console's JSON API. The token
// from the login goes with every API request: the session cookie is sent by
// the browser to every port of this host, the token only by this page. It is
// kept in sessionStorage, so a reload of this tab keeps the session and
// another tab logs in again. The cookie is HttpOnly: this script never sees it.
'use strict';

const $ = (id) => document.getElementById(id);
let csrf = sessionStorage.getItem('keystel-csrf') || '';
let logDay = '';
let logNext = null; // a byte offset; none: the end of the log
let timers = [];

// ---- Language ----------------------------------------------------------
// The page's texts come from one catalogue per language, served beside the
// page. The switch's choice is kept by the browser; without one, the page
// takes the language the server read from the browser's Accept-Language.
// The languages are the switch's buttons (data-language): a new language is
// its catalogue, its line in the qrc and its button.
const LANGUAGE_KEY = 'keystel.language';
const catalogues = {};
let language = 'zh-CN';

// A tag as one of the switch's languages, by its primary subtag (en-GB → en,
// zh-TW → zh-CN); null when none fits.
function knownLanguage(tag) {
  const primary = String(tag || '').toLowerCase().split('-')[0];
  const languages = [...document.querySelectorAll('#language-switch [data-language]')].map((b) => b.dataset.language);
  return languages.find((known) => known.toLowerCase().split('-')[0] === primary) || null;
}

function chosenLanguage() {
  let stored = null;
  try { stored = localStorage.getItem(LANGUAGE_KEY); } catch (e) { stored = null; }
  return knownLanguage(stored) || knownLanguage(document.documentElement.lang) || 'zh-CN';
}

async function loadCatalogue(tag) {
  if (catalogues[tag]) return;
  try {
    const response = await fetch(`/i18n/${tag}.json`, { headers: { 'Accept-Language': tag }, credentials: 'same-origin' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    catalogues[tag] = await response.json();
  } catch (e) {
    // The markup's own Chinese stays; texts set from here fall back below.
    console.warn(`catalogue ${tag} not loaded: ${e}`);
  }
}

// A text of the catalogue in the page's language; falls back to Chinese,
// then to the key, so a gap shows where it is. The page's code calls t() with
// keys written out (the catalogue test follows them); the markup's keys are
// read from its data-i18n attributes.
function catalogueText(key) {
  const own = catalogues[language] || {};
  const chinese = catalogues['zh-CN'] || {};
  return key in own ? own[key] : (key in chinese ? chinese[key] : key);
}

// A text of the page: {name} replaced by params' values.
function t(key, params) {
  const text = catalogueText(key);
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// The same into a node: params may be nodes (e.g. data spans), kept as nodes.
function fill(node, key, params) {
  const text = catalogueText(key);
  const parts = [];
  let at = 0;
  for (const match of text.matchAll(/\{(\w+)\}/g)) {
    parts.push(text.slice(at, match.index));
    const value = params && match[1] in params ? params[match[1]] : match[0];
    parts.push(value instanceof Node ? value : String(value));
    at = match.index + match[0].length;
  }
  parts.push(text.slice(at));
  node.replaceChildren(...parts.filter((part) => part !== ''));
  return node;
}

// Text that is the system's data, not the page's (names, answers, log
// lines): shown as it is in every language.
function dataSpan(text) {
  const span = document.createElement('span');
  span.dataset.data = '';
  span.textContent = text;
  return span;
}

function translateMarkup() {
  document.documentElement.lang = language;
  document.querySelectorAll('[data-i18n]').forEach((node) => { node.textContent = catalogueText(node.dataset.i18n); });
  for (const [attribute, key] of [['placeholder', 'i18nPlaceholder'], ['title', 'i18nTitle'], ['aria-label', 'i18nAriaLabel']]) {
    document.querySelectorAll(`[data-i18n-${attribute}]`).forEach((node) => node.setAttribute(attribute, catalogueText(node.dataset[key])));
  }
  document.querySelectorAll('#language-switch [data-language]').forEach((button) => {
    button.setAttribute('aria-pressed', String(button.dataset.language === language));
  });
}

async function useLanguage(tag) {
  language = tag;
  await loadCatalogue('zh-CN');
  if (tag !== 'zh-CN') await loadCatalogue(tag);
  translateMarkup();
}

async function switchLanguage(tag) {
  try { localStorage.setItem(LANGUAGE_KEY, tag); } catch (e) { console.warn(`language not remembered: ${e}`); }
  await useLanguage(tag);
  // What the page drew from answers, again in the new language; the API's
  // own texts (labels, help) come again in it too. What was typed stays.
  if (!$('app').hidden) {
    refreshStatus();
    renderCards();
    loadSettings(true);
  }
}

// ---- Requests ----------------------------------------------------------
// A request with the token (and a JSON body when given); the session is
// over (401) or not this tab's (403: another tab logged in since) → login.
async function send(method, path, body) {
  const headers = { 'Accept-Language': language };
  if (csrf) headers['X-CSRF-Token'] = csrf;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(path, {
    method, headers, credentials: 'same-origin',
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if ((response.status === 401 || response.status === 403) && path !== '/api/login') showLogin(t('login.again'));
  return response;
}

async function api(method, path, body) {
  const response = await send(method, path, body);
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { status: response.status, ok: response.ok, data };
}

// ---- Times -------------------------------------------------------------
function pad(n) { return String(n).padStart(2, '0'); }
function stamp(d) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}
function isoDay(d) { return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; }

// Every time the page shows, as yyyy-mm-dd hh:mm:ss local time, whatever the
// browser's locale. A time without a zone is local already and only
// reformatted; one with a zone is turned into local time; anything else is
// shown as it came.
function formatTime(value) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : stamp(value);
  const text = String(value ?? '').trim();
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(\.\d+)?)?\s*(Z|[+-]\d{2}:?\d{2})?$/i.exec(text);
  if (!m) return text;
  const [, y, mo, d, h, mi, s, , zone] = m;
  if (h === undefined) return `${y}-${mo}-${d}`;
  if (zone) {
    const iso = `${y}-${mo}-${d}T${h}:${mi}:${s || '00'}${zone.length === 5 ? zone.slice(0, 3) + ':' + zone.slice(3) : zone.toUpperCase()}`;
    const instant = new Date(iso);
    return Number.isNaN(instant.getTime()) ? text : stamp(instant);
  }
  return `${y}-${mo}-${d} ${h}:${mi}:${s || '00'}`;
}

// A day as the filters take it: yyyy-mm-dd and a real date.
function isDay(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]);
}

// A day field checked before it is sent: its error beside it; true when good
// (an empty field is good: no filter).
function checkDayField(id) {
  const input = $(id);
  const value = input.value.trim();
  const good = value === '' || isDay(value);
  $(`${id}-error`).textContent = good ? '' : t('day.invalid', { value });
  input.setAttribute('aria-invalid', String(!good));
  return good;
}

function say(id, text, good) {
  const node = $(id);
  node.textContent = text;
  node.className = good === undefined ? '' : (good ? 'ok' : 'bad');
}

const KIND_NAMES = () => ({ doorlock: t('kind.doorlock'), police: t('kind.police'), member: t('kind.member') });
function kindName(kind) { return KIND_NAMES()[kind] || kind; }

// ---- Views -------------------------------------------------------------
function showLogin(message) {
  timers.forEach(clearInterval);
  timers = [];
  csrf = '';
  sessionStorage.removeItem('keystel-csrf');
  $('app').hidden = true;
  $('logout').hidden = true;
  $('login-view').hidden = false;
  $('login-error').textContent = message;
}

function showApp() {
  $('login-view').hidden = true;
  $('app').hidden = false;
  $('logout').hidden = false;
  refreshStatus();
  loadSettings();
  timers.push(setInterval(refreshStatus, 5000));
  timers.push(setInterval(followLog, 2000));
}

function showTab(name) {
  document.querySelectorAll('#tabs button').forEach((b) => b.classList.toggle('active', b.dataset.tab === name));
  document.querySelectorAll('.tab').forEach((tab) => { tab.hidden = tab.id !== `tab-${name}`; });
  if (name === 'log') followLog();
  if (name === 'cards') searchCards();
  if (name === 'settings') loadSettings();
}

// ---- Status ------------------------------------------------------------
async function refreshStatus() {
  refreshActivity();
  const { ok, data } = await api('GET', '/api/status');
  if (!ok) return;
  say('status-listening', data.listening ? t('common.yes') : t('common.no'), data.listening);
  say('status-port', String(data.port));
  fill($('status-kind'), 'status.kindValue', { title: dataSpan(data.title || ''), kind: data.kind, name: kindName(data.kind) });
  const encoder = $('status-encoder');
  if (data.encoder_open) fill(encoder, 'status.encoderOpen');
  else fill(encoder, 'status.encoderClosed', { error: dataSpan(data.encoder_error || '') });
  encoder.className = data.encoder_open ? 'ok' : 'bad';
  say('status-connections', String(data.connections_open));
  const today = data.today;
  say('status-today', t('status.todayValue', { requests: today.requests, succeeded: today.succeeded, failed: today.failed }));
  say('status-counter', String(data.card_counter));
  const s = data.uptime_seconds;
  say('status-uptime', t('status.uptimeValue', {
    days: Math.floor(s / 86400), time: `${pad(Math.floor(s / 3600) % 24)}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`,
  }));
  say('status-version', data.version);
  // The password warnings in the page's language; another warning as sent.
  const warning = $('status-warning');
  if (data.default_password) warning.textContent = t('status.defaultPassword');
  else if (data.empty_password) warning.textContent = t('status.emptyPassword');
  else warning.replaceChildren(dataSpan(data.warning || ''));
  warning.hidden = !(data.default_password || data.empty_password || data.warning);
}

// How today went: without the activity answer (an older server) the part
// stays hidden.
async function refreshActivity() {
  const { ok, data } = await api('GET', '/api/activity');
  const box = $('activity');
  if (!ok || !Array.isArray(data.hours)) { box.hidden = true; return; }
  box.hidden = false;
  drawChart($('activity-chart'), data.hours);
  const body = $('activity-recent').tBodies[0];
  body.replaceChildren();
  const recent = Array.isArray(data.recent) ? data.recent : [];
  for (const r of recent) {
    const row = body.insertRow();
    row.insertCell().textContent = formatTime(r.time);
    row.insertCell().textContent = kindName(r.kind);
    const type = row.insertCell();
    type.textContent = r.type;
    type.dataset.data = '';
    const result = row.insertCell();
    result.append(dataSpan(r.result), ' ', r.ok ? t('common.succeeded') : t('common.failed'));
    result.className = r.ok ? 'ok' : 'bad';
    const ms = row.insertCell();
    ms.textContent = String(r.ms);
    ms.className = 'number';
  }
  $('activity-none').hidden = recent.length > 0;
}

const SERIES = ['issued', 'read', 'cancelled', 'failed'];
const SERIES_NAMES = () => ({
  issued: t('activity.issued'), read: t('activity.read'), cancelled: t('activity.cancelled'), failed: t('activity.failed'),
});
const SVG_NS = 'http://www.w3.org/2000/svg';

function svgNode(name, attributes, parent) {
  const node = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, String(value));
  if (parent) parent.append(node);
  return node;
}

// The top of the scale: twice a round step (1, 2 or 5 times a power of ten)
// at or above half the highest bar, so the middle line is a whole number.
function scaleTop(highest) {
  const half = Math.max(1, Math.ceil(highest / 2));
  let power = 1;
  while (power * 10 <= half) power *= 10;
  const step = [1, 2, 5, 10].map((f) => f * power).find((v) => v >= half);
  return step * 2;
}

// Today's requests per hour as stacked bars, one per hour, drawn here as
// SVG (no style attributes: the colours come from the stylesheet).
function drawChart(box, hours) {
  const width = 480;
  const height = 170;
  const left = 30;
  const right = 4;
  const top = 8;
  const bottom = 22;
  const byHour = Array.from({ length: 24 }, (_, hour) => hours.find((h) => h.hour === hour) || { hour });
  const count = (h, series) => Math.max(0, Number(h[series]) || 0);
  const highest = Math.max(0, ...byHour.map((h) => SERIES.reduce((sum, series) => sum + count(h, series), 0)));
  const scale = scaleTop(highest);
  const plot = height - top - bottom;
  const slot = (width - left - right) / 24;
  const y = (value) => top + plot - (value / scale) * plot;
  const names = SERIES_NAMES();

  const chart = svgNode('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img', 'aria-label': t('activity.chartLabel'), class: 'activity-chart' });
  for (const value of [0, scale / 2, scale]) {
    svgNode('line', { x1: left, x2: width - right, y1: y(value), y2: y(value), class: 'grid-line' }, chart);
    svgNode('text', { x: left - 4, y: y(value) + 4, class: 'axis axis-y' }, chart).textContent = String(value);
  }
  for (const h of byHour) {
    const x = left + h.hour * slot + slot * 0.15;
    let base = 0;
    const bar = svgNode('g', { class: 'hour' }, chart);
    const parts = SERIES.map((series) => `${names[series]} ${count(h, series)}`);
    svgNode('title', {}, bar).textContent = `${pad(h.hour)}:00–${pad(h.hour)}:59  ${parts.join(', ')}`;
    for (const series of SERIES) {
      const value = count(h, series);
      if (!value) continue;
      svgNode('rect', { x, width: slot * 0.7, y: y(base + value), height: y(base) - y(base + value), class: `bar ${series}` }, bar);
      base += value;
    }
    if (h.hour % 3 === 0) {
      svgNode('text', { x: left + h.hour * slot + slot / 2, y: height - 6, class: 'axis axis-x' }, chart).textContent = pad(h.hour);
    }
  }
  box.replaceChildren(chart);
}

// ---- Log ---------------------------------------------------------------
async function followLog() {
  if ($('tab-log').hidden || !$('log-follow').checked && logNext !== null) return;
  if (!checkDayField('log-day')) return;
  const day = ($('log-day').value.trim() || isoDay(new Date())).replaceAll('-', '');
  if (day !== logDay) { logDay = day; logNext = null; $('log-lines').textContent = ''; }
  const { ok, data } = await api('GET', `/api/log?day=${day}${logNext === null ? '' : '&from=' + logNext}`);
  if (!ok || data.day !== logDay) return;
  if (data.lines.length) {
    const pre = $('log-lines');
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent += data.lines.join('\n') + '\n';
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
  logNext = data.next;
}

// ---- Register ----------------------------------------------------------
const PAGE_SIZE = 50;
let cardsPage = 0; // from 0
let cardsShown = null; // the last answer, drawn again on a language switch

function cardFilter() {
  const q = new URLSearchParams();
  for (const [key, id] of [['room', 'cards-room'], ['card', 'cards-card'], ['from', 'cards-from'], ['to', 'cards-to']]) {
    if ($(id).value.trim()) q.set(key, $(id).value.trim());
  }
  return q;
}

function cardFiltersGood() {
  const from = checkDayField('cards-from');
  const to = checkDayField('cards-to');
  return from && to;
}

async function searchCards(event) {
  if (event) event.preventDefault();
  cardsPage = 0;
  await loadCardsPage();
}

async function loadCardsPage() {
  if (!cardFiltersGood()) return;
  const query = cardFilter();
  query.set('limit', String(PAGE_SIZE));
  query.set('offset', String(cardsPage * PAGE_SIZE));
  const { ok, data } = await api('GET', `/api/cards?${query}`);
  $('cards-error').textContent = ok ? '' : (data.error || t('common.failed'));
  cardsShown = ok ? data : null;
  renderCards();
}

function renderCards() {
  const body = $('cards-table').tBodies[0];
  body.replaceChildren();
  const data = cardsShown;
  const cards = data && Array.isArray(data.cards) ? data.cards : [];
  for (const c of cards) {
    const row = body.insertRow();
    const values = [formatTime(c.OpratingTime), c.RoomNo, c.CardNo, c.GuestName, formatTime(c.CheckInTime), formatTime(c.CheckOutTime)];
    for (const v of values) {
      const cell = row.insertCell();
      cell.textContent = v; // text only: names come from the PMS
      cell.dataset.data = '';
    }
    row.insertCell().textContent = c.IsCopy ? t('common.yes') : '';
  }
  // Pages: with the total (a newer server) page N of M; without it, a next
  // page while this one is full.
  const total = data && typeof data.total === 'number' ? data.total : null;
  const pages = total === null ? null : Math.max(1, Math.ceil(total / PAGE_SIZE));
  $('cards-page').textContent = !data ? ''
    : pages === null ? t('cards.pageOnly', { page: cardsPage + 1 }) : t('cards.page', { page: cardsPage + 1, pages });
  $('cards-total').textContent = total === null ? '' : total === 1 ? t('cards.totalOne') : t('cards.total', { total });
  $('cards-prev').disabled = !data || cardsPage === 0;
  $('cards-next').disabled = !data || (pages === null ? cards.length < PAGE_SIZE : cardsPage + 1 >= pages);
}

function turnCardsPage(step) {
  cardsPage = Math.max(0, cardsPage + step);
  loadCardsPage();
}

// The search's rows as a CSV file: fetched with the token, then saved.
async function downloadCsv() {
  if (!cardFiltersGood()) return;
  const query = cardFilter().toString();
  const response = await send('GET', `/api/cards.csv${query ? '?' + query : ''}`);
  if (!response.ok) return;
  const url = URL.createObjectURL(await response.blob());
  const link = document.createElement('a');
  link.href = url;
  link.download = 'cards.csv';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- Test card ---------------------------------------------------------
async function testCard(operation) {
  const buttons = document.querySelectorAll('#tab-test button');
  buttons.forEach((b) => { b.disabled = true; });
  say('test-result', '…');
  let body;
  if (operation === 'issue') {
    body = {
      building: $('test-building').value, floor: $('test-floor').value, room: $('test-room').value,
      guest: $('test-guest').value, checkin: $('test-checkin').value, checkout: $('test-checkout').value,
      copy: $('test-copy').checked,
    };
  }
  try {
    const { ok, data } = await api('POST', `/api/test/${operation}`, body);
    if (!ok) { say('test-result', data.error || t('common.failed'), false); return; }
    if (operation === 'open') { say('test-result', data.open ? t('test.opened') : t('test.openFailed'), data.open); return; }
    $('test-card-no').textContent = data.card_no;
    // The answer's text is the PMS's, the same in every language.
    const good = data.code === '200';
    fill($('test-result'), 'test.answer', {
      answer: dataSpan(`${data.code} ${data.message}`), outcome: good ? t('common.succeeded') : t('common.failed'),
    });
    $('test-result').className = good ? 'ok' : 'bad';
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

// ---- Settings ----------------------------------------------------------
// The groups in the order an operator looks for them; a key of no known
// group (an older server) goes under "other".
const SETTING_GROUPS = ['pms', 'encoder', 'records', 'console', 'log', 'other'];
const GROUP_HEADINGS = () => ({
  pms: t('group.pms'), encoder: t('group.encoder'), records: t('group.records'),
  console: t('group.console'), log: t('group.log'), other: t('group.other'),
});

// A label or help: one text in the request's language, or both languages.
function inLanguage(value) {
  if (value && typeof value === 'object') return (language === 'en' ? value.en : value.zh) || value.zh || value.en || '';
  return value || '';
}

// The change's object a key is saved under: where the answer lists its value.
function ownerOf(key, data) {
  if (data.doorlock && key.name in data.doorlock) return 'doorlock';
  if (data.system && key.name in data.system) return 'system';
  return key.group === 'doorlock' ? 'doorlock' : 'system';
}

function fieldValue(input) { return input.type === 'checkbox' ? String(input.checked) : input.value; }

// Only the newest load fills the form: an older answer arriving late would
// replace the fields under the operator's typing. The form counts its loads
// asked for and the one that filled it. With keepTyped, what the operator
// changed stays in the new form (a language switch).
let settingsLoads = 0;
async function loadSettings(keepTyped) {
  const load = ++settingsLoads;
  $('settings-form').dataset.asked = String(load);
  const { ok, data } = await api('GET', '/api/settings');
  if (!ok || load !== settingsLoads) return;
  const typed = {};
  if (keepTyped === true) {
    document.querySelectorAll('#settings-form [data-key]').forEach((input) => {
      if (fieldValue(input) !== input.dataset.original) typed[input.dataset.key] = fieldValue(input);
    });
  }
  const boxes = {};
  const groups = $('settings-groups');
  groups.replaceChildren();
  const headings = GROUP_HEADINGS();
  for (const group of SETTING_GROUPS) {
    const fieldset = document.createElement('fieldset');
    fieldset.id = `settings-group-${group}`;
    fieldset.hidden = true;
    const legend = document.createElement('legend');
    legend.textContent = headings[group];
    const grid = document.createElement('div');
    grid.className = 'grid settings-grid';
    fieldset.append(legend, grid);
    groups.append(fieldset);
    boxes[group] = grid;
  }
  // Every key the server knows, with its label and help; the password only
  // as set or default, changed under its own tab.
  for (const key of data.keys) {
    const id = `set-${key.name}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    const name = document.createElement('code');
    name.className = 'key-name';
    name.dataset.data = '';
    name.textContent = key.name;
    name.title = `[${key.section}] ${key.name}`;
    label.append(inLanguage(key.label), ' ', name);
    let input;
    if (key.type === 'choice' && key.editable) {
      input = document.createElement('select');
      // A stored value the list lacks is shown as it is, so the operator
      // sees what the file holds; it is sent only if another is picked.
      const choices = key.choices.includes(key.value) ? key.choices : [...key.choices, key.value];
      for (const choice of choices) {
        const option = document.createElement('option');
        option.value = choice;
        option.textContent = choice || t('settings.unset');
        input.append(option);
      }
      input.value = key.value;
    } else {
      input = document.createElement('input');
      if (key.type === 'boolean') { input.type = 'checkbox'; input.checked = key.value; }
      else {
        if (key.type === 'integer') { input.type = 'number'; input.min = key.lowest; input.max = key.highest; }
        input.value = key.secret ? (key.value === 'set' ? t('settings.secretSet') : t('settings.secretDefault')) : String(key.value);
      }
    }
    input.id = id;
    input.dataset.group = ownerOf(key, data);
    input.dataset.key = key.name;
    input.dataset.kind = key.type;
    input.dataset.original = fieldValue(input);
    if (!key.editable) { input.readOnly = true; input.disabled = key.type === 'boolean'; }
    if (key.name in typed && key.editable) {
      if (input.type === 'checkbox') input.checked = typed[key.name] === 'true';
      else input.value = typed[key.name];
    }
    const field = document.createElement('div');
    field.className = 'setting';
    field.append(input);
    if (key.editable) {
      const when = document.createElement('span');
      when.className = key.now ? 'applies applies-now' : 'applies applies-restart';
      when.textContent = key.now ? t('settings.appliesNow') : t('settings.appliesRestart');
      field.append(' ', when);
    }
    const help = document.createElement('small');
    help.className = 'help';
    help.textContent = inLanguage(key.help);
    const error = document.createElement('span');
    error.className = 'error field-error';
    error.id = `${id}-error`;
    error.setAttribute('role', 'alert');
    input.setAttribute('aria-describedby', error.id);
    field.append(help, error);
    const group = SETTING_GROUPS.includes(key.group) ? key.group : 'other';
    boxes[group].append(label, field);
    boxes[group].parentElement.hidden = false;
  }
  $('settings-form').dataset.filled = String(load);
}

function clearSettingErrors() {
  document.querySelectorAll('#settings-form .field-error').forEach((node) => { node.textContent = ''; });
  document.querySelectorAll('#settings-form [aria-invalid]').forEach((node) => node.removeAttribute('aria-invalid'));
}

// A refused save's problems beside the fields they name; the first field
// gets the focus. What was typed stays.
function showSettingErrors(data) {
  const problems = Array.isArray(data.errors) && data.errors.length ? data.errors
    : (data.key ? [{ key: data.key, error: data.error }] : []);
  let first = null;
  for (const problem of problems) {
    const wanted = String(problem.key || '').toLowerCase();
    const input = [...document.querySelectorAll('#settings-form [data-key]')].find((i) => i.dataset.key.toLowerCase() === wanted);
    if (!input) continue;
    $(`${input.id}-error`).textContent = problem.error || data.error || t('common.failed');
    input.setAttribute('aria-invalid', 'true');
    first = first || input;
  }
  if (first) first.focus();
}

async function saveSettings(event) {
  event.preventDefault();
  clearSettingErrors();
  const change = {};
  document.querySelectorAll('#settings-form [data-key]').forEach((input) => {
    const current = fieldValue(input);
    if (input.readOnly || input.disabled || current === input.dataset.original) return;
    let value = current;
    if (input.dataset.kind === 'boolean') value = input.checked;
    else if (input.dataset.kind === 'integer') value = Number(current.trim());
    (change[input.dataset.group] = change[input.dataset.group] || {})[input.dataset.key] = value;
  });
  if (!Object.keys(change).length) { say('settings-result', t('settings.noChange')); return; }
  const { ok, data } = await api('PUT', '/api/settings', change);
  if (!ok) {
    say('settings-result', data.error || t('common.failed'), false);
    showSettingErrors(data);
    return;
  }
  const parts = [t('settings.saved')];
  if (data.now.length) parts.push(t('settings.savedNow', { keys: data.now.join(', ') }));
  if (data.restart.length) parts.push(t('settings.savedRestart', { keys: data.restart.join(', ') }));
  say('settings-result', parts.join(' '), true);
  loadSettings();
}

// ---- Password and login ------------------------------------------------
async function changePassword(event) {
  event.preventDefault();
  const { ok, data } = await api('POST', '/api/password', { password: $('pw-new').value, confirm: $('pw-confirm').value });
  if (!ok) { say('password-result', data.error || t('common.failed'), false); return; }
  csrf = data.csrf;
  sessionStorage.setItem('keystel-csrf', csrf);
  $('pw-new').value = '';
  $('pw-confirm').value = '';
  say('password-result', t('password.changed'), true);
  refreshStatus();
}

async function login(event) {
  event.preventDefault();
  const { ok, data } = await api('POST', '/api/login', { password: $('login-password').value });
  $('login-password').value = '';
  if (!ok) { $('login-error').textContent = data.error || t('login.failed'); return; }
  csrf = data.csrf;
  sessionStorage.setItem('keystel-csrf', csrf);
  showApp();
}

document.addEventListener('DOMContentLoaded', async () => {
  await useLanguage(chosenLanguage());
  const now = new Date();
  $('test-checkin').value = stamp(new Date(now.getTime() - 3600 * 1000));
  $('test-checkout').value = stamp(new Date(now.getTime() + 2 * 86400 * 1000));
  $('log-day').value = isoDay(now);
  document.querySelectorAll('#language-switch [data-language]')
    .forEach((b) => b.addEventListener('click', () => switchLanguage(b.dataset.language)));
  $('login-form').addEventListener('submit', login);
  $('logout').addEventListener('click', async () => { await api('POST', '/api/logout'); showLogin(''); });
  document.querySelectorAll('#tabs button').forEach((b) => b.addEventListener('click', () => showTab(b.dataset.tab)));
  $('cards-form').addEventListener('submit', searchCards);
  $('cards-csv').addEventListener('click', downloadCsv);
  $('cards-prev').addEventListener('click', () => turnCardsPage(-1));
  $('cards-next').addEventListener('click', () => turnCardsPage(1));
  $('test-form').addEventListener('submit', (e) => e.preventDefault());
  for (const op of ['issue', 'read', 'erase', 'open']) $(`test-${op}`).addEventListener('click', () => testCard(op));
  $('settings-form').addEventListener('submit', saveSettings);
  $('password-form').addEventListener('submit', changePassword);
  $('log-form').addEventListener('submit', (e) => { e.preventDefault(); followLog(); });
  $('log-day').addEventListener('change', followLog);
  renderCards();
  // A reload keeps the session while cookie and token are still good.
  if (csrf) {
    const { ok } = await api('GET', '/api/status');
    if (ok) { showApp(); return; }
  }
  showLogin('');
});
