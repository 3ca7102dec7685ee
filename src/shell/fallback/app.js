// The page packaged while the real front end is not built: it shows where
// Zelto keeps its data, as the back end reports it.
const status = document.getElementById('status');
const list = document.getElementById('paths');

function show(paths) {
  status.textContent = 'Zelto keeps its data here:';
  for (const key of ['data', 'shots', 'home']) {
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.id = 'path-' + key;
    dd.textContent = paths[key] ?? '(unknown)';
    list.append(dt, dd);
  }
}

if (window.__ZELTO__) {
  window.__ZELTO__.invoke('data_paths', {}).then(show, (sentence) => {
    status.textContent = String(sentence);
    status.className = 'error';
  });
} else {
  status.textContent = 'This page runs inside the Zelto program.';
}
