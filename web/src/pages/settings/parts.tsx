// The pieces every Settings section is made of: a titled row and a segmented choice.

import type { ComponentChildren } from 'preact';

/** A setting's row: its title, an optional line under it, and its control. */
export function Row(props: { title: ComponentChildren; line?: ComponentChildren; children?: ComponentChildren; lineClass?: string }) {
  return (
    <div class="set-row">
      <div class="col grow">
        <span class="t">{props.title}</span>
        {props.line !== undefined && <span class={`d${props.lineClass ? ` ${props.lineClass}` : ''}`}>{props.line}</span>}
      </div>
      {props.children}
    </div>
  );
}

/** A choice of one among a few, shown as joined buttons. */
export function Seg<T extends string>(props: { value: T; options: [T, string][]; onPick: (v: T) => void; label?: string }) {
  return (
    <div class="seg" role="group" aria-label={props.label}>
      {props.options.map(([v, label]) => (
        <button key={v} type="button" class={v === props.value ? 'on' : ''} aria-pressed={v === props.value} onClick={() => props.onPick(v)}>
          {label}
        </button>
      ))}
    </div>
  );
}
