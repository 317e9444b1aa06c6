// Text formatters shared by both tabs. All dates are local-calendar dates.

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "0m", "<1m", "45m", "1h 01m". */
export function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return '0m';
  const m = Math.floor(ms / 60_000);
  if (m < 1) return '<1m';
  const h = Math.floor(m / 60);
  const r = m % 60;
  return h > 0 ? `${h}h ${pad2(r)}m` : `${r}m`;
}

/** Local 24-hour clock "HH:MM" of a time (milliseconds, Date or ISO text). */
export function formatClock(t: number | string | Date): string {
  const d = t instanceof Date ? t : new Date(typeof t === 'string' ? Date.parse(t) : t);
  if (!Number.isFinite(d.getTime())) return '--:--';
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** The local calendar day of a date as "YYYY-MM-DD". */
export function dateKey(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** "Today", "Yesterday", or the date in the system's language (weekday, day, month). */
export function dayLabel(d: Date, now: Date = new Date()): string {
  const key = dateKey(d);
  if (key === dateKey(now)) return 'Today';
  if (key === dateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12))) return 'Yesterday';
  return d.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
}
