declare module 'virtual:kelvo-fonts' {
  /** @font-face rules of the two bundled families, fonts inlined as data: URLs. */
  const css: string;
  export default css;
}
