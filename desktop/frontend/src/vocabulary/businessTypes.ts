// The business types and the words each one uses for its projects, scores and KPIs.

export type BusinessTypeValue = "sales" | "legal" | "accounting" | "consulting" | "engineering" | "it" | "marketing" | "general";
export type PrimaryMode = "probability" | "readiness";

export interface HeroKpis {
  primaryLabel: string;
  primaryMode: PrimaryMode;
  primaryTooltip: string;
  riskLabel: string;
  actionLabel: string;
}

export const SCORE_DIMENSION_KEYS = [
  "sentiment_health",
  "issue_execution",
  "commitment_reliability",
  "stakeholder_coverage",
  "activity_coverage",
  "late_stage_motion",
] as const;

export interface CaseTypeOverride {
  winMetricLabel?: string;
  coverageMetricLabel?: string;
  heroKpis?: HeroKpis;
  scoreDimensions?: Record<string, string>;
}

export interface BusinessTypeConfig {
  value: BusinessTypeValue;
  label: string;
  projectLabel: string;
  projectLabelPlural: string;
  projectLabelLower: string;
  projectLabelPluralLower: string;
  industryProfile: string;
  icon: string;
  description: string;
  intelTabLabel: string;
  brainTitle: string;
  scorecardTitle: string;
  analysis2Label: string;
  analysis3Label: string;
  winMetricLabel: string;
  coverageMetricLabel: string;
  contextEnvelopeLabel: string;
  allProjectsLabel: string;
  allProjectsLabelLower: string;
  identificationLabel: string;
  identificationShortLabel: string;
  identifyDescription: string;
  heroKpis: HeroKpis;
  healthBreakdownLabel: string;
  countersLabel: string;
  counterLabels?: Record<string, string>;
  scoreDimensions: Record<string, string>;
  caseTypes?: Record<string, CaseTypeOverride>;
}

const dims = (labels: string[]) => Object.fromEntries(SCORE_DIMENSION_KEYS.map((k, i) => [k, labels[i]]));

interface Row {
  value: BusinessTypeValue;
  label: string;
  description: string;
  project: string;
  plural: string;
  icon: string;
  intel: string;
  brain: string;
  scorecard: string;
  analysis3: string;
  win: string;
  coverage: string;
  all: string;
  health: string;
  counters: string;
  hero: HeroKpis;
  dimensions?: string[];
  extra?: Partial<BusinessTypeConfig>;
}

const hero = (primaryLabel: string, primaryMode: PrimaryMode, riskLabel: string, primaryTooltip: string, actionLabel = "Next best action"): HeroKpis => ({
  primaryLabel,
  primaryMode,
  primaryTooltip,
  riskLabel,
  actionLabel,
});

const ROWS: Row[] = [
  {
    value: "sales", label: "Sales / CRM", description: "Pipeline and CRM-driven deal management", project: "Deal", plural: "Deals",
    icon: "IconTrendingUp", intel: "Deal Intel", brain: "Deal Intelligence", scorecard: "Deal Scorecard", analysis3: "Demo Prep",
    win: "Discovery Coverage", coverage: "MEDDPICC Coverage", all: "All Deals", health: "Deal health breakdown", counters: "Pipeline counters",
    hero: hero("Win likelihood", "probability", "Top risk", "Computed from our own signals — discovery coverage from calls, email sentiment, momentum and recency. CRM stage/probability is intentionally not used."),
  },
  {
    value: "legal", label: "Legal", description: "Client matters, cases, and casework", project: "Matter", plural: "Matters",
    icon: "IconScale", intel: "Matter Intel", brain: "Matter Intelligence", scorecard: "Matter Scorecard", analysis3: "Hearing Prep",
    win: "Case Discovery", coverage: "Case Readiness", all: "All Matters", health: "Case health breakdown", counters: "Matter activity counters",
    hero: hero("Case readiness", "readiness", "Top exposure", "Share of the case-readiness checklist confirmed from emails, calls and documents — parties, evidence, witnesses, deadlines, legal theories. A readiness posture, not a prediction of winning.", "Next best step"),
    dimensions: ["Client Relationship", "Issue Resolution", "Commitment Reliability", "Party & Counsel Coverage", "Matter Activity", "Resolution Momentum"],
    extra: {
      counterLabels: { emails: "Communications", pendingActions: "Open Tasks", sentiment: "Client Sentiment", openIssues: "Open Risks", keyPeople: "Parties & Counsel" },
      caseTypes: {
        transactional: {
          winMetricLabel: "Closing Discovery",
          coverageMetricLabel: "Closing Readiness",
          heroKpis: hero("Closing readiness", "readiness", "Open conditions", "Share of the closing-readiness checklist confirmed — deal terms, diligence, conditions precedent, approvals, signatures. A readiness posture, not a prediction of closing.", "Next best step"),
          scoreDimensions: dims(["Client Relationship", "Diligence Progress", "Closing Reliability", "Party & Counsel Coverage", "Matter Activity", "Closing Momentum"]),
        },
        advisory_regulatory: {
          winMetricLabel: "Regulatory Discovery",
          coverageMetricLabel: "Regulatory Readiness",
          heroKpis: hero("Regulatory coverage", "readiness", "Compliance gaps", "Share of the advisory/regulatory checklist confirmed — scope, governing framework, filing deadlines, compliance gaps. A coverage posture.", "Next best step"),
          scoreDimensions: dims(["Client Relationship", "Compliance Progress", "Filing Reliability", "Stakeholder Coverage", "Matter Activity", "Advisory Momentum"]),
        },
      },
    },
  },
  {
    value: "accounting", label: "Accounting / Finance", description: "Client engagements and audit work", project: "Engagement", plural: "Engagements",
    icon: "IconReceipt2", intel: "Engagement Intel", brain: "Engagement Intelligence", scorecard: "Engagement Scorecard", analysis3: "Client Prep",
    win: "Engagement Discovery", coverage: "Audit Readiness", all: "All Engagements", health: "Engagement health breakdown", counters: "Engagement counters",
    hero: hero("Engagement readiness", "readiness", "Top risk", "Share of the engagement-readiness checklist confirmed from client communications and documents — engagement letter, client data, internal controls, deadlines. A readiness verdict, not a win prediction."),
    dimensions: ["Client Relationship", "Finding Resolution", "Deadline Reliability", "Stakeholder Coverage", "Engagement Activity", "Close Momentum"],
  },
  {
    value: "consulting", label: "Consulting", description: "Consulting and delivery projects", project: "Project", plural: "Projects",
    icon: "IconBriefcase", intel: "Project Intel", brain: "Project Intelligence", scorecard: "Project Scorecard", analysis3: "Presentation Prep",
    win: "Delivery Discovery", coverage: "Delivery Readiness", all: "All Projects", health: "Delivery health breakdown", counters: "Delivery counters",
    hero: hero("Delivery health", "readiness", "Top delivery risk", "Delivery readiness across scope, stakeholders, dependencies and budget, confirmed from project communications. A RAG health verdict, not a win prediction."),
    dimensions: ["Client Sentiment", "Issue Resolution", "Commitment Reliability", "Stakeholder Coverage", "Delivery Activity", "Delivery Momentum"],
  },
  {
    value: "engineering", label: "Engineering", description: "Software and engineering projects", project: "Project", plural: "Projects",
    icon: "IconCode", intel: "Project Intel", brain: "Project Intelligence", scorecard: "Project Scorecard", analysis3: "Review Prep",
    win: "Sprint Discovery", coverage: "Sprint Readiness", all: "All Projects", health: "Project health breakdown", counters: "Project counters",
    hero: hero("Project health", "readiness", "Top blocker", "Readiness across requirements, architecture, dependencies and environments, confirmed from project communications. A RAG health verdict."),
    dimensions: ["Team Sentiment", "Blocker Resolution", "Commitment Reliability", "Stakeholder Coverage", "Project Activity", "Delivery Momentum"],
  },
  {
    value: "it", label: "IT", description: "Internal IT projects and initiatives", project: "Project", plural: "Projects",
    icon: "IconServer", intel: "Project Intel", brain: "Project Intelligence", scorecard: "Project Scorecard", analysis3: "Review Prep",
    win: "Delivery Discovery", coverage: "Delivery Readiness", all: "All Projects", health: "Project health breakdown", counters: "Project counters",
    hero: hero("Project health", "readiness", "Top blocker", "Readiness across objectives, requirements, dependencies, security and go-live, confirmed from project communications. A RAG health verdict."),
    dimensions: ["Stakeholder Sentiment", "Blocker Resolution", "Commitment Reliability", "Stakeholder Coverage", "Project Activity", "Delivery Momentum"],
  },
  {
    value: "marketing", label: "Marketing", description: "Campaigns and marketing initiatives", project: "Campaign", plural: "Campaigns",
    icon: "IconSpeakerphone", intel: "Campaign Intel", brain: "Campaign Intelligence", scorecard: "Campaign Scorecard", analysis3: "Pitch Prep",
    win: "Campaign Discovery", coverage: "Launch Readiness", all: "All Campaigns", health: "Campaign health breakdown", counters: "Campaign counters",
    hero: hero("Launch readiness", "readiness", "Top risk", "Share of the campaign launch-readiness checklist confirmed from communications — creative, channels, tracking, compliance. A readiness verdict, not a win prediction."),
    dimensions: ["Stakeholder Sentiment", "Blocker Resolution", "Commitment Reliability", "Stakeholder Coverage", "Campaign Activity", "Launch Momentum"],
  },
  {
    value: "general", label: "General / Other", description: "General business use", project: "Project", plural: "Projects",
    icon: "IconBuilding2", intel: "Project Intel", brain: "Project Intelligence", scorecard: "Project Scorecard", analysis3: "Meeting Prep",
    win: "Discovery Coverage", coverage: "Readiness", all: "All Projects", health: "Project health breakdown", counters: "Project counters",
    hero: hero("Project readiness", "readiness", "Top risk", "Share of the project-readiness checklist confirmed from communications — objectives, scope, stakeholders, risks. A readiness verdict, not a win prediction."),
  },
];

function build(r: Row): BusinessTypeConfig {
  return {
    value: r.value,
    label: r.label,
    projectLabel: r.project,
    projectLabelPlural: r.plural,
    projectLabelLower: r.project.toLowerCase(),
    projectLabelPluralLower: r.plural.toLowerCase(),
    industryProfile: r.value,
    icon: r.icon,
    description: r.description,
    intelTabLabel: r.intel,
    brainTitle: r.brain,
    scorecardTitle: r.scorecard,
    analysis2Label: r.value === "sales" ? "Positioning" : "Strategy",
    analysis3Label: r.analysis3,
    winMetricLabel: r.win,
    coverageMetricLabel: r.coverage,
    contextEnvelopeLabel: r.project,
    allProjectsLabel: r.all,
    allProjectsLabelLower: r.all.toLowerCase(),
    identificationLabel: `${r.project} Identification`,
    identificationShortLabel: `${r.project} Identify`,
    identifyDescription: `Configure how Parvix automatically tags emails to ${r.plural.toLowerCase()}`,
    heroKpis: r.hero,
    healthBreakdownLabel: r.health,
    countersLabel: r.counters,
    scoreDimensions: r.dimensions ? dims(r.dimensions) : {},
    ...r.extra,
  };
}

export const BUSINESS_TYPES: readonly BusinessTypeConfig[] = ROWS.map(build);
const BY_VALUE = new Map(BUSINESS_TYPES.map((b) => [b.value as string, b]));
const GENERAL = BY_VALUE.get("general")!;

export function getBusinessTypeConfig(value: string | null | undefined): BusinessTypeConfig {
  return BY_VALUE.get((value ?? "").trim().toLowerCase()) ?? GENERAL;
}

export interface VocabularyContext {
  businessType?: string | null;
  projectType?: string | null;
  caseType?: string | null;
  preferProjectType?: boolean;
}

const PROJECT_TYPE_BUSINESS: Record<string, BusinessTypeValue> = { deal: "sales", opportunity: "sales", matter: "legal", it: "it" };

function withCaseType(base: BusinessTypeConfig, caseType: string | null | undefined): BusinessTypeConfig {
  const o = caseType ? base.caseTypes?.[caseType] : undefined;
  if (!o) return base;
  return {
    ...base,
    ...(o.winMetricLabel ? { winMetricLabel: o.winMetricLabel } : {}),
    ...(o.coverageMetricLabel ? { coverageMetricLabel: o.coverageMetricLabel } : {}),
    ...(o.heroKpis ? { heroKpis: o.heroKpis } : {}),
    ...(o.scoreDimensions ? { scoreDimensions: o.scoreDimensions } : {}),
  };
}

export function resolveBusinessTypeConfig(ctx: VocabularyContext): BusinessTypeConfig {
  const fromProject = ctx.preferProjectType ? PROJECT_TYPE_BUSINESS[(ctx.projectType ?? "").trim().toLowerCase()] : undefined;
  return withCaseType(getBusinessTypeConfig(fromProject ?? ctx.businessType), ctx.caseType);
}

export const getProjectLabel = (bt?: string | null) => getBusinessTypeConfig(bt).projectLabel;
export const getProjectLabelPlural = (bt?: string | null) => getBusinessTypeConfig(bt).projectLabelPlural;
export const getIndustryProfile = (bt?: string | null) => getBusinessTypeConfig(bt).industryProfile;
export const getScorecardTitle = (bt?: string | null) => getBusinessTypeConfig(bt).scorecardTitle;
export const getAnalysis2Label = (bt?: string | null) => getBusinessTypeConfig(bt).analysis2Label;
export const getAnalysis3Label = (bt?: string | null) => getBusinessTypeConfig(bt).analysis3Label;
export const getHealthBreakdownLabel = (bt?: string | null) => getBusinessTypeConfig(bt).healthBreakdownLabel;
export const getWinMetricLabel = (bt?: string | null, caseType?: string | null) =>
  resolveBusinessTypeConfig({ businessType: bt, caseType }).winMetricLabel;
export const getHeroKpis = (bt?: string | null, caseType?: string | null) =>
  resolveBusinessTypeConfig({ businessType: bt, caseType }).heroKpis;

export function isForecastAvailable(businessType: string | null | undefined, projectTypes: Iterable<string | null | undefined> = []): boolean {
  if ((businessType ?? "").trim().toLowerCase() === "sales") return true;
  for (const t of projectTypes) {
    const v = (t ?? "").trim().toLowerCase();
    if (v === "deal" || v === "opportunity") return true;
  }
  return false;
}

const WEIGHT_KEYS = ["decisiveNegative", "silence", "nearClose", "momentumDown", "deadlineSoon", "deadlineSlip", "exposureUp", "inactivity", "positiveMove"] as const;
export type TodayWeightKey = (typeof WEIGHT_KEYS)[number];
const weights = (v: number[]) => Object.fromEntries(WEIGHT_KEYS.map((k, i) => [k, v[i]])) as Record<TodayWeightKey, number>;
const ACTION_WEIGHTS = weights([100, 60, 55, 40, 70, 50, 0, 25, -25]);
const VISIBILITY_WEIGHTS = weights([90, 50, 15, 20, 100, 85, 75, 45, -15]);

export function getTodayViewConfig(businessType?: string | null, caseType?: string | null) {
  const cfg = resolveBusinessTypeConfig({ businessType, caseType });
  const mode = cfg.heroKpis.primaryMode === "probability" ? "action" : "visibility";
  return {
    mode,
    recordNoun: cfg.projectLabelLower,
    recordNounPlural: cfg.projectLabelPluralLower,
    primaryLabel: cfg.heroKpis.primaryLabel,
    primaryMode: cfg.heroKpis.primaryMode,
    riskLabel: cfg.heroKpis.riskLabel,
    actionLabel: cfg.heroKpis.actionLabel,
    buckets:
      mode === "action"
        ? { now: "Needs action now", today: "Today", week: "This week", fyi: "Recent wins & FYI" }
        : { now: "Needs attention", today: "Today", week: "Due this week", fyi: "Recent developments" },
    weights: mode === "action" ? ACTION_WEIGHTS : VISIBILITY_WEIGHTS,
  } as const;
}

export function getCounterLabel(businessType: string | null | undefined, key: string, fallback: string, caseType?: string | null): string {
  return resolveBusinessTypeConfig({ businessType, caseType }).counterLabels?.[key] ?? fallback;
}

export function getScoreDimensionLabel(businessType: string | null | undefined, key: string, caseType?: string | null): string {
  const label = resolveBusinessTypeConfig({ businessType, caseType }).scoreDimensions[key.toLowerCase()];
  if (label) return label;
  return key
    .split("_")
    .filter(Boolean)
    .map((p) => p.charAt(0).toUpperCase() + p.slice(1))
    .join(" ");
}
