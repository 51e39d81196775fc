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

// A request with the token (and a JSON body when given); the session is
// over (401) or not this tab's (403: another tab logged in since) → login.
async function send(method, path, body) {
  const headers = {};
  if (csrf) headers['X-CSRF-Token'] = csrf;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(path, {
    method, headers, credentials: 'same-origin',
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if ((response.status === 401 || response.status === 403) && path !== '/api/login') showLogin('请重新登录');
  return response;
}

async function api(method, path, body) {
  const response = await send(method, path, body);
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  return { status: response.status, ok: response.ok, data };
}

function pad(n) { return String(n).padStart(2, '0'); }
function stamp(d) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}
function isoDay(d) { return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; }
function say(id, text, good) {
  const node = $(id);
  node.textContent = text;
  node.className = good === undefined ? '' : (good ? 'ok' : 'bad');
}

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
  document.querySelectorAll('.tab').forEach((t) => { t.hidden = t.id !== `tab-${name}`; });
  if (name === 'log') followLog();
  if (name === 'cards') searchCards();
  if (name === 'settings') loadSettings();
}

async function refreshStatus() {
  const { ok, data } = await api('GET', '/api/status');
  if (!ok) return;
  say('status-listening', data.listening ? '是' : '否', data.listening);
  say('status-port', String(data.port));
  say('status-kind', `${data.title || ''} (${data.kind})`);
  say('status-encoder', data.encoder_open ? '已打开' : `未打开 ${data.encoder_error || ''}`, data.encoder_open);
  say('status-connections', String(data.connections_open));
  const t = data.today;
  say('status-today', `${t.requests} (成功 ${t.succeeded}, 失败 ${t.failed})`);
  say('status-counter', String(data.card_counter));
  const s = data.uptime_seconds;
  say('status-uptime', `${Math.floor(s / 86400)}天 ${pad(Math.floor(s / 3600) % 24)}:${pad(Math.floor(s / 60) % 60)}:${pad(s % 60)}`);
  say('status-version', data.version);
  $('status-warning').hidden = !data.warning;
  $('status-warning').textContent = data.warning || '';
}

async function followLog() {
  if ($('tab-log').hidden || !$('log-follow').checked && logNext !== null) return;
  const day = ($('log-day').value || isoDay(new Date())).replaceAll('-', '');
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

function cardQuery() {
  const q = new URLSearchParams();
  for (const [key, id] of [['room', 'cards-room'], ['card', 'cards-card'], ['from', 'cards-from'], ['to', 'cards-to']]) {
    if ($(id).value) q.set(key, $(id).value.trim());
  }
  return q.toString();
}

async function searchCards(event) {
  if (event) event.preventDefault();
  const query = cardQuery();
  const { ok, data } = await api('GET', `/api/cards${query ? '?' + query : ''}`);
  const body = $('cards-table').tBodies[0];
  body.replaceChildren();
  if (!ok) return;
  for (const c of data.cards) {
    const row = body.insertRow();
    for (const v of [c.OpratingTime, c.RoomNo, c.CardNo, c.GuestName, c.CheckInTime, c.CheckOutTime, c.IsCopy ? '是' : '']) {
      row.insertCell().textContent = v; // text only: names come from the PMS
    }
  }
}

// The search's rows as a CSV file: fetched with the token, then saved.
async function downloadCsv() {
  const query = cardQuery();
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
    if (!ok) { say('test-result', data.error || '失败', false); return; }
    if (operation === 'open') { say('test-result', data.open ? '端口打开成功' : '端口打开失败', data.open); return; }
    $('test-card-no').textContent = data.card_no;
    say('test-result', `${data.code} ${data.message}`, data.code === '200');
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

// Only the newest load fills the form: an older answer arriving late would
// replace the fields under the operator's typing. The form counts its loads
// asked for and the one that filled it.
let settingsLoads = 0;
async function loadSettings() {
  const load = ++settingsLoads;
  $('settings-form').dataset.asked = String(load);
  const { ok, data } = await api('GET', '/api/settings');
  if (!ok || load !== settingsLoads) return;
  const boxes = { doorlock: $('settings-doorlock'), system: $('settings-system') };
  Object.values(boxes).forEach((box) => box.replaceChildren());
  // Every key the server knows, with its label and one line of help; the
  // password only as set or default, changed under its own tab.
  for (const key of data.keys) {
    const id = `set-${key.name}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = key.label.zh;
    label.title = `[${key.section}] ${key.name}`;
    let input;
    if (key.type === 'choice' && key.editable) {
      input = document.createElement('select');
      // A stored value the list lacks is shown as it is, so the operator
      // sees what the file holds; it is sent only if another is picked.
      const choices = key.choices.includes(key.value) ? key.choices : [...key.choices, key.value];
      for (const choice of choices) {
        const option = document.createElement('option');
        option.value = choice;
        option.textContent = choice || '(未选)';
        input.append(option);
      }
      input.value = key.value;
    } else {
      input = document.createElement('input');
      if (key.type === 'boolean') { input.type = 'checkbox'; input.checked = key.value; }
      else {
        if (key.type === 'integer') { input.type = 'number'; input.min = key.lowest; input.max = key.highest; }
        input.value = key.secret ? (key.value === 'set' ? '已设置' : '默认') : String(key.value);
      }
    }
    input.id = id;
    input.dataset.group = key.group;
    input.dataset.key = key.name;
    input.dataset.kind = key.type;
    input.dataset.original = input.tagName === 'SELECT' ? input.value : String(key.value);
    if (!key.editable) { input.readOnly = true; input.disabled = key.type === 'boolean'; }
    const help = document.createElement('small');
    help.className = 'help';
    help.textContent = `${key.help.zh}${key.editable ? (key.now ? '(立即生效)' : '(重新启动后生效)') : ''}`;
    help.title = key.help.en;
    const field = document.createElement('div');
    field.append(input, help);
    boxes[key.group].append(label, field);
  }
  $('settings-form').dataset.filled = String(load);
}

async function saveSettings(event) {
  event.preventDefault();
  const change = {};
  document.querySelectorAll('#settings-form [data-key]').forEach((input) => {
    const current = input.type === 'checkbox' ? String(input.checked) : input.value;
    if (input.readOnly || input.disabled || current === input.dataset.original) return;
    let value = current;
    if (input.dataset.kind === 'boolean') value = input.checked;
    else if (input.dataset.kind === 'integer') value = Number(current.trim());
    (change[input.dataset.group] = change[input.dataset.group] || {})[input.dataset.key] = value;
  });
  if (!Object.keys(change).length) { say('settings-result', '没有更改'); return; }
  const { ok, data } = await api('PUT', '/api/settings', change);
  if (!ok) { say('settings-result', data.error || '失败', false); return; }
  let text = '已保存。';
  if (data.now.length) text += ` 立即生效: ${data.now.join(', ')}。`;
  if (data.restart.length) text += ` 重新启动后生效: ${data.restart.join(', ')}。`;
  say('settings-result', text, true);
  loadSettings();
}

async function changePassword(event) {
  event.preventDefault();
  const { ok, data } = await api('POST', '/api/password', { password: $('pw-new').value, confirm: $('pw-confirm').value });
  if (!ok) { say('password-result', data.error || '失败', false); return; }
  csrf = data.csrf;
  sessionStorage.setItem('keystel-csrf', csrf);
  $('pw-new').value = '';
  $('pw-confirm').value = '';
  say('password-result', data.message, true);
  refreshStatus();
}

async function login(event) {
  event.preventDefault();
  const { ok, data } = await api('POST', '/api/login', { password: $('login-password').value });
  $('login-password').value = '';
  if (!ok) { $('login-error').textContent = data.error || '登录失败'; return; }
  csrf = data.csrf;
  sessionStorage.setItem('keystel-csrf', csrf);
  showApp();
}

document.addEventListener('DOMContentLoaded', async () => {
  const now = new Date();
  $('test-checkin').value = stamp(new Date(now.getTime() - 3600 * 1000));
  $('test-checkout').value = stamp(new Date(now.getTime() + 2 * 86400 * 1000));
  $('log-day').value = isoDay(now);
  $('login-form').addEventListener('submit', login);
  $('logout').addEventListener('click', async () => { await api('POST', '/api/logout'); showLogin(''); });
  document.querySelectorAll('#tabs button').forEach((b) => b.addEventListener('click', () => showTab(b.dataset.tab)));
  $('cards-form').addEventListener('submit', searchCards);
  $('cards-csv').addEventListener('click', downloadCsv);
  $('test-form').addEventListener('submit', (e) => e.preventDefault());
  for (const op of ['issue', 'read', 'erase', 'open']) $(`test-${op}`).addEventListener('click', () => testCard(op));
  $('settings-form').addEventListener('submit', saveSettings);
  $('password-form').addEventListener('submit', changePassword);
  $('log-day').addEventListener('change', followLog);
  // A reload keeps the session while cookie and token are still good.
  if (csrf) {
    const { ok } = await api('GET', '/api/status');
    if (ok) { showApp(); return; }
  }
  showLogin('');
});
