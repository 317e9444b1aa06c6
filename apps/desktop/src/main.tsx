// Mounts the UI on #root.
import { createRoot } from 'react-dom/client';
import { GlobalStyles } from './look/GlobalStyles';
import { Root } from './ui/App';

const el = document.getElementById('root');
if (el) {
  createRoot(el).render(
    <>
      <GlobalStyles />
      <Root />
    </>,
  );
}
