// The eight line icons the views use (24 x 24, stroke 2, round caps and joins).
export {
  X as CloseIcon,
  TriangleAlert as WarningIcon,
  Play as PlayIcon,
  Pause as PauseIcon,
  Globe as GlobeIcon,
  ExternalLink as ExternalLinkIcon,
  ChevronRight as ChevronRightIcon,
  ChevronLeft as ChevronLeftIcon,
} from 'lucide-react';
