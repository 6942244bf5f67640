// The viewer's service worker: the app's files are cached when it is
// installed and served from the cache from then on, so that the viewer
// opens with no network once it has been loaded. Pictures fetched by
// `?src=` go to the network as before. The build fills in the version and
// the files.
const VERSION = '@VERSION@';
const APP_FILES = ['@FILES@'];
const CACHE = `pictfilter-viewer-${VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(APP_FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('pictfilter-viewer-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

const scope = new URL(self.registration.scope);
const appPaths = new Set(APP_FILES.map((f) => new URL(f, scope).pathname));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== scope.origin) return;
  // The page whatever its query (`?src=`, `?zoom=`), and the app's own files.
  const page = request.mode === 'navigate' && (url.pathname === scope.pathname || url.pathname === `${scope.pathname}index.html`);
  if (!page && !appPaths.has(url.pathname)) return;
  const key = page ? new URL('./', scope).href : url.origin + url.pathname;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(key)).then((hit) => hit ?? fetch(request)));
});
