// The station's page: the status as it changes, and a chart of today or of the last hours, from
// the readings the station serves and those that come as they are taken.
'use strict';

(function () {
  const SPANS = { day: 0, '6h': 6 * 3600e3, '1h': 3600e3 };
  // More points than this, and neighbours that share a column of the station's chart are merged.
  const MOST_POINTS = 3000;
  const COLUMNS = 1000;

  const element = (id) => document.getElementById(id);
  const canvas = element('chart');
  let span = 'day';
  let chart = null;  // {unit, from, to, offset, newest, interval, points: [[ms, lowest, highest]...]}
  let early = [];    // readings that came before the chart
  let separators = []; // times of the F3 marks seen since the page opened
  let bursts = [];     // today's bursts: {begin, end, peak_time, above, kind, lower_limit, running}
  let started = null;
  let drawing = false;
  // The newest reading's age: what the station said, counted on from when the page heard it, so
  // that a phone whose clock is wrong still tells it right.
  let age = null;          // {seconds, at: performance.now() when told}
  let intervalMs = 500;
  let answering = true;    // the station answered the last look at its status
  let lastAnswer = Date.now();

  // "2026-12-23T10:15:03.27+01:00" as milliseconds since 1970 and the zone's offset in seconds.
  const ISO = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d\d)([+-])(\d\d):(\d\d)$/;
  function instant(text) {
    const m = ISO.exec(text);
    if (!m) return null;
    const offset = (m[8] === '-' ? -1 : 1) * (Number(m[9]) * 3600 + Number(m[10]) * 60);
    const local = Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6], m[7] * 10);
    return { ms: local - offset * 1000, offset: offset };
  }

  function zoneName(offset) {
    if (offset === 0) return 'UTC';
    const minutes = Math.abs(offset) / 60;
    const pad = (n) => String(n).padStart(2, '0');
    return 'UTC' + (offset < 0 ? '−' : '+') + pad(Math.floor(minutes / 60)) + ':' + pad(minutes % 60);
  }

  // As the station writes it: "2026-12-23 10:15:03.27 UTC".
  function stationTime(text) {
    const at = instant(text);
    return text.slice(0, 10) + ' ' + text.slice(11, 22) + (at ? ' ' + zoneName(at.offset) : '');
  }

  // In solar flux units on a day the station has a calibration for, else the converter's byte.
  function showReading(reading) {
    age = { seconds: 0, at: performance.now() };
    showAge();
    const calibrated = typeof reading.sfu === 'number';
    element('flux').textContent = calibrated ? reading.sfu.toFixed(1) : String(reading.flux).padStart(3, '0');
    element('unit').textContent = calibrated ? 'sfu' : 'adu';
    element('stamp').textContent = stationTime(reading.time);
    element('plot').href = '/plot/' + reading.time.slice(0, 10) + '.png';
  }

  function showLog(state) {
    const log = element('log');
    log.textContent = state;
    log.className = 'badge ' + (state === 'ON' ? 'good' : state === 'ERR' ? 'bad' : '');
  }

  function showInterval(ms) {
    element('interval').textContent = ms >= 1000 ? ms / 1000 + ' s' : ms + ' ms';
    intervalMs = ms || intervalMs;
    if (chart) chart.interval = ms;
  }

  // ---- the station's health

  function spoken(seconds) {
    const s = Math.floor(seconds);
    if (s < 120) return s + ' s';
    if (s < 7200) return Math.floor(s / 60) + ' min';
    if (s < 172800) return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min';
    return Math.floor(s / 86400) + ' days';
  }

  function bytesText(bytes) {
    const units = ['B', 'kB', 'MB', 'GB', 'TB'];
    let value = bytes;
    let unit = 0;
    while (value >= 1000 && unit < units.length - 1) { value /= 1000; unit++; }
    return (unit === 0 ? value : value.toFixed(value < 10 ? 1 : 0)) + ' ' + units[unit];
  }

  // A reading is held as long as the station's own hold: a few intervals, at least 5 s.
  function holdSeconds() {
    return Math.max(5, (3 * intervalMs) / 1000);
  }

  function showAge() {
    const text = element('age');
    if (!age) {
      text.textContent = 'no reading yet';
      return;
    }
    const seconds = age.seconds + (performance.now() - age.at) / 1000;
    const stale = seconds > holdSeconds();
    text.textContent = spoken(seconds) + ' ago' + (stale ? ': older than the hold, no new reading' : '');
    text.classList.toggle('stale', stale || !answering);
    element('flux').parentElement.classList.toggle('stale', stale || !answering);
  }

  function showTrouble(id, text) {
    const line = element(id);
    line.hidden = !text;
    line.textContent = text || '';
  }

  function showLogTrouble(state, reason, lost) {
    const lostText = lost ? '; ' + lost + (lost === 1 ? ' reading' : ' readings') + ' lost.' : '.';
    showTrouble('log-trouble', reason ? 'The log ' + (state === 'ERR' ? 'fails' : 'is off') + ': ' + reason + lostText : '');
  }

  function ignoredText(lines) {
    if (!lines) return '';
    const causes = [['not_a_number', 'not a number'], ['above_range', 'above the range'],
                    ['several_numbers', 'several numbers'], ['no_field', 'without the field']];
    const counted = causes.filter(([key]) => lines[key] > 0).map(([key, words]) => lines[key] + ' ' + words);
    if (!counted.length) return '';
    return 'Lines from the board ignored: ' + counted.join(', ') +
      (lines.newest ? '; the newest: "' + lines.newest + '"' : '') + '.';
  }

  function showHealth(status) {
    if (status.age_s === null) age = null;
    else age = { seconds: status.age_s, at: performance.now() };
    showAge();
    element('source').textContent = (status.source || 'the parallel port') +
      (status.source_kind ? ' (' + status.source_kind + ')' : '');
    element('uptime').textContent = spoken(status.uptime_s);
    element('disk').textContent = status.disk_free_bytes === null ? 'unknown' : bytesText(status.disk_free_bytes) + ' free';
    showLogTrouble(status.log, status.log_reason, status.lost_readings);
    showClock(status.clock);
    showSun(status.sun);
    const learnt = element('level-learnt');
    learnt.hidden = !status.level_learnt_until;
    learnt.textContent = status.level_learnt_until ? 'Learning the quiet level until ' +
      stationTime(status.level_learnt_until) + ' at the earliest: bursts since the start are judged then.' : '';
    showTrouble('disk-trouble', status.disk_nearly_full ? "The log's disk is nearly full: " +
      bytesText(status.disk_free_bytes) + ' free.' : '');
    showTrouble('source-trouble', ignoredText(status.ignored_lines));
    showTrouble('old-calibration', status.old_calibration ? status.old_calibration + '.' : '');
    showTrouble('picture-trouble', status.picture_trouble ? 'A picture is not saved: ' + status.picture_trouble + '.' : '');
  }

  function showClock(clock) {
    const text = element('clock');
    text.textContent = !clock ? 'unknown' : clock.synchronised ? 'synchronised'
      : 'not synchronised (error up to ' + clock.error_s + ' s): the time stamps may be off';
    text.className = clock && !clock.synchronised ? 'warn' : '';
  }

  // With the station's site: where the sun stands now and when it crosses the meridian today.
  function showSun(sun) {
    for (const part of document.querySelectorAll('.sun')) part.hidden = !sun;
    if (!sun) return;
    const transit = sun.transit ? ', transit ' + stationTime(sun.transit).slice(11, 16) : '';
    element('sun').textContent = sun.elevation_deg.toFixed(1) + '° up, azimuth ' + sun.azimuth_deg.toFixed(0) + '°' +
      transit + (sun.elevation_deg < 0 ? ' (below the horizon)' : '');
  }

  function showAnswering(answered) {
    answering = answered;
    if (answered) lastAnswer = Date.now();
    showTrouble('gone', answered ? '' : 'The station has not answered since ' +
      new Date(lastAnswer).toLocaleTimeString() + ': what this page shows is from then.');
    if (!answered) showConnection('not answering', false);
    showAge();
  }

  function lookAtStatus() {
    fetch('/status.json', { cache: 'no-store' })
      .then((answer) => (answer.ok ? answer.json() : Promise.reject(answer.status)))
      .then((status) => {
        showAnswering(true);
        showHealth(status);
      })
      .catch(() => showAnswering(false));
  }

  function showPause(paused, reason) {
    const pause = element('pause');
    pause.hidden = !paused;
    pause.textContent = paused ? 'Sampling paused: ' + reason + '.' : '';
    if (paused) element('flux').textContent = '---';
  }

  function showExtremes(extremes) {
    const said = (x) => (typeof x.sfu === 'number' ? x.sfu.toFixed(1) + ' sfu' : x.flux + ' adu') + ' at ' + stationTime(x.time);
    element('highest').textContent = extremes ? said(extremes.highest) : 'none yet';
    element('lowest').textContent = extremes ? said(extremes.lowest) : 'none yet';
  }

  function showConnection(text, good) {
    const badge = element('connection');
    badge.textContent = text;
    badge.className = 'badge ' + (good ? 'good' : 'bad');
  }

  // ---- the bursts

  function burstOf(event, running) {
    const at = (text) => (instant(text) || { ms: null }).ms;
    return { begin: at(event.begin), end: at(event.end), peak: at(event.peak_time), beginText: event.begin,
             endText: event.end, peakText: event.peak_time, above: event.above, kind: event.kind,
             units: event.units, lowerLimit: event.lower_limit, clippedSeconds: event.clipped_seconds, cut: event.cut,
             running: running, instrument: event.class === 'instrument' ? event.reason : null };
  }

  function loadBursts() {
    fetch('/events.json', { cache: 'no-store' })
      .then((answer) => (answer.ok ? answer.json() : Promise.reject(answer.status)))
      .then((events) => {
        bursts = events.map((event) => burstOf(event, event.running));
        showBursts();
      })
      .catch(() => setTimeout(loadBursts, 5000));
  }

  // A begin adds the event; its maxima and its end are the newest one's.
  function takeBurst(event) {
    const burst = burstOf(event, event.phase !== 'end');
    const last = bursts[bursts.length - 1];
    if (last && last.beginText === event.begin) bursts[bursts.length - 1] = burst;
    else bursts.push(burst);
    showBursts();
  }

  function burstText(burst) {
    const clock = (text) => text.slice(11, 19);
    if (burst.instrument) return clock(burst.beginText) + '–' + clock(burst.endText) + ': the instrument (' + burst.instrument + ')';
    const above = '+' + Math.round(burst.above) + ' ' + (burst.units || 'adu');
    const height = burst.lowerLimit
      ? 'at least ' + above + ' (clipped ' + Math.round(burst.clippedSeconds || 0) + ' s)' : above;
    return clock(burst.beginText) + (burst.running ? ' until now' : '–' + clock(burst.endText)) +
      ': ' + burst.kind + ', peak ' + height + ' at ' + clock(burst.peakText) + (burst.cut ? ' (' + burst.cut + ')' : '');
  }

  function showBursts() {
    const list = element('bursts');
    list.replaceChildren(...bursts.map((burst) => {
      const item = document.createElement('li');
      item.textContent = burstText(burst);
      if (burst.running) item.className = 'running';
      return item;
    }));
    element('no-bursts').hidden = bursts.length > 0;
    redrawSoon();
  }

  // ---- the chart's readings

  function addReading(reading) {
    if (!chart) {
      early.push(reading);
      return;
    }
    const at = instant(reading.time);
    if (at && SPANS[span] === 0 && at.ms >= chart.to) {
      // Past midnight: the chart of the new day.
      chart = null;
      early = [reading];
      loadChart();
      loadBursts();
      return;
    }
    const value = chart.unit === 'sfu' ? reading.sfu : reading.flux;
    if (at && reading.seq > chart.newest && typeof value === 'number') {
      chart.newest = reading.seq;
      chart.offset = at.offset;
      chart.points.push([at.ms, value, value]);
      if (chart.points.length > MOST_POINTS) chart.points = merged(chart.points);
    }
    // The newest reading the page has taken in: shown, and in the chart.
    canvas.dataset.newest = String(reading.seq);
    redrawSoon();
  }

  // Points that share a column keep their lowest and highest: a burst stays at its full height.
  function merged(points) {
    const edges = windowOf();
    const width = (edges.to - edges.from) / COLUMNS;
    const out = [];
    for (const p of points) {
      const last = out[out.length - 1];
      if (last && Math.floor((p[0] - edges.from) / width) === Math.floor((last[0] - edges.from) / width)) {
        last[1] = Math.min(last[1], p[1]);
        last[2] = Math.max(last[2], p[2]);
      } else if (p[0] >= edges.from) {
        out.push(p.slice());
      }
    }
    return out;
  }

  function loadChart() {
    const asked = span;
    fetch('/chart.json?span=' + asked, { cache: 'no-store' })
      .then((answer) => (answer.ok ? answer.json() : Promise.reject(answer.status)))
      .then((data) => {
        if (asked !== span) return;
        chart = { unit: data.unit || 'adu', from: data.from, to: data.to, offset: data.offset, newest: data.newest,
                  interval: data.interval_ms || 500, points: data.points };
        showChartUnit(chart.unit);
        const waiting = early;
        early = [];
        waiting.forEach(addReading);
        redrawSoon();
      })
      .catch(() => setTimeout(loadChart, 5000));
  }

  function showChartUnit(unit) {
    canvas.dataset.unit = unit;
    canvas.setAttribute('aria-label', 'the flux in ' + unit + ' against the time of day');
  }

  // The chart's time axis: today from midnight to midnight, or the span up to the newest reading.
  function windowOf() {
    if (SPANS[span] === 0) return { from: chart.from, to: chart.to };
    const last = chart.points.length ? chart.points[chart.points.length - 1][0] : chart.to;
    const to = Math.max(chart.to, last);
    return { from: to - SPANS[span], to: to };
  }

  // ---- drawing

  function redrawSoon() {
    if (drawing) return;
    drawing = true;
    requestAnimationFrame(() => {
      drawing = false;
      draw();
    });
  }

  function colour(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // The converter's bytes lie within 0 to 255; solar flux units have no such bounds.
  function fluxRange(points, edges, unit) {
    let low = Infinity;
    let high = -Infinity;
    for (const p of points) {
      if (p[0] < edges.from) continue;
      low = Math.min(low, p[1]);
      high = Math.max(high, p[2]);
    }
    const inBytes = unit !== 'sfu';
    if (low > high) return inBytes ? { low: 0, high: 255 } : { low: 0, high: 100 };
    const margin = Math.max(inBytes ? 5 : 1, (high - low) * 0.1);
    low = Math.floor(low - margin);
    high = Math.ceil(high + margin);
    return inBytes ? { low: Math.max(0, low), high: Math.min(255, high) } : { low: low, high: high };
  }

  function timeStep(length) {
    const steps = [600e3, 1800e3, 3600e3, 3 * 3600e3];
    return steps.find((step) => length / step <= 8) || 6 * 3600e3;
  }

  function clockText(ms, offset) {
    const local = new Date(ms + offset * 1000);
    return String(local.getUTCHours()).padStart(2, '0') + ':' + String(local.getUTCMinutes()).padStart(2, '0');
  }

  function draw() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    if (!chart) return;
    const edges = windowOf();
    const range = fluxRange(chart.points, edges, chart.unit);
    const left = 40 * ratio;
    const top = 18 * ratio;
    const bottom = height - 18 * ratio;
    const x = (ms) => left + ((ms - edges.from) / (edges.to - edges.from)) * (width - left - 4 * ratio);
    const y = (flux) => bottom - ((flux - range.low) / Math.max(1, range.high - range.low)) * (bottom - top);
    g.font = 11 * ratio + 'px system-ui, sans-serif';
    g.fillStyle = colour('--faint');
    g.strokeStyle = colour('--line');
    g.lineWidth = 1;
    const step = timeStep(edges.to - edges.from);
    const local = edges.from + chart.offset * 1000;
    for (let t = Math.ceil(local / step) * step - chart.offset * 1000; t <= edges.to; t += step) {
      g.beginPath();
      g.moveTo(x(t), 0);
      g.lineTo(x(t), bottom);
      g.stroke();
      const label = clockText(t, chart.offset);
      const at = Math.max(0, x(t) - g.measureText(label).width / 2);
      if (at + g.measureText(label).width <= width) g.fillText(label, at, height - 4 * ratio);
    }
    for (let i = 0; i <= 4; i++) {
      const flux = Math.round(range.low + ((range.high - range.low) * i) / 4);
      g.fillText(String(flux), 2 * ratio, y(flux) + 4 * ratio);
    }
    g.fillText(chart.unit, 2 * ratio, 11 * ratio);
    g.strokeStyle = colour('--mark');
    g.setLineDash([4 * ratio, 3 * ratio]);
    for (const at of separators) {
      g.beginPath();
      g.moveTo(x(at), 0);
      g.lineTo(x(at), bottom);
      g.stroke();
    }
    g.setLineDash([]);
    shadeBursts(g, edges, x, bottom);
    drawTrace(g, edges, x, y, ratio);
  }

  // Behind the trace, each burst from its begin to its end (the newest reading while it runs).
  function shadeBursts(g, edges, x, bottom) {
    g.fillStyle = colour('--burst');
    for (const burst of bursts) {
      const from = Math.max(burst.begin, edges.from);
      const to = Math.min(burst.end, edges.to);
      if (from <= to) g.fillRect(x(from), 0, Math.max(1, x(to) - x(from)), bottom);
    }
  }

  // Readings further apart than a few intervals (or a few of the station's columns) are a gap, and
  // one back in time (the clock set back) begins a line of its own over the earlier readings.
  function drawTrace(g, edges, x, y, ratio) {
    const gap = Math.max(5 * chart.interval, (3 * (edges.to - edges.from)) / COLUMNS);
    g.strokeStyle = colour('--trace');
    g.lineWidth = 1.5 * ratio;
    g.beginPath();
    let previous = null;
    for (const p of chart.points) {
      if (p[0] < edges.from) continue;
      const middle = (p[1] + p[2]) / 2;
      if (previous === null || p[0] - previous > gap || p[0] <= previous) g.moveTo(x(p[0]), y(middle));
      else g.lineTo(x(p[0]), y(middle));
      if (p[1] !== p[2]) {
        g.moveTo(x(p[0]), y(p[1]));
        g.lineTo(x(p[0]), y(p[2]));
        g.moveTo(x(p[0]), y(middle));
      }
      previous = p[0];
    }
    g.stroke();
  }

  // ---- the stream

  function listen() {
    const source = new EventSource('/readings');
    source.onopen = () => showConnection('live', true);
    source.onerror = () => {
      showConnection('reconnecting', false);
      lookAtStatus();
      // A browser tries again by itself only after a dropped stream, not after an answer such as
      // 503 (the station serving as many clients as it takes): then the page does, a little later.
      if (source.readyState === EventSource.CLOSED) setTimeout(listen, 5000);
    };
    source.onmessage = (event) => {
      const reading = JSON.parse(event.data);
      showReading(reading);
      addReading(reading);
    };
    const on = (name, handle) => source.addEventListener(name, (event) => handle(JSON.parse(event.data)));
    on('status', (status) => {
      // Another run of the station numbers its readings afresh: the chart starts again.
      if (started !== null && status.started !== started) {
        chart = null;
        loadChart();
        loadBursts();
      }
      started = status.started;
      if (status.newest) showReading(status.newest);
      showHealth(status);
      showLog(status.log);
      showInterval(status.interval_ms);
      showPause(status.paused, status.reason);
      showExtremes(status.extremes);
    });
    on('log', (log) => {
      showLog(log.state);
      showLogTrouble(log.state, log.reason, log.lost_readings);
    });
    on('interval', (interval) => showInterval(interval.interval_ms));
    on('pause', (pause) => showPause(true, pause.reason));
    on('resume', () => showPause(false, ''));
    on('extremes', showExtremes);
    on('burst', takeBurst);
    on('separator', (mark) => {
      const at = instant(mark.time);
      if (at) separators.push(at.ms);
      redrawSoon();
    });
  }

  for (const button of document.querySelectorAll('.spans button')) {
    button.addEventListener('click', () => {
      span = button.dataset.span;
      for (const other of document.querySelectorAll('.spans button'))
        other.setAttribute('aria-pressed', String(other === button));
      chart = null;
      early = [];
      loadChart();
    });
  }
  window.addEventListener('resize', redrawSoon);
  listen();
  loadChart();
  loadBursts();
  setInterval(showAge, 1000);
  setInterval(lookAtStatus, 10000);
})();
